// DejaVu Sans (Bitstream Vera licence, free to embed) in the program itself,
// for the report's Russian text: the console command on a lab PC finds no
// font to rely on, on Windows least of all.
#ifndef TAVRELO_SERIES_FONT
#error "TAVRELO_SERIES_FONT names the font file to build in, as a string"
#endif

asm(".section .rodata\n"
    ".global tavrelo_series_font\n"
    ".global tavrelo_series_font_end\n"
    ".balign 16\n"
    "tavrelo_series_font:\n"
    ".incbin \"" TAVRELO_SERIES_FONT "\"\n"
    "tavrelo_series_font_end:\n"
    ".byte 0\n"
    ".text\n");
