# Colour-quality methods: sources and tests (filled in by their author).
set(COLORIMETRY_QUALITY_SOURCES)
set(COLORIMETRY_QUALITY_TESTS)
