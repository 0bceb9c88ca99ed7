#!/usr/bin/env python3
"""Reads a TM-27-14 document the way the common colour libraries do and
checks it against the measurement file it was made from.

    read_tm27.py DOCUMENT MEASUREMENT.json

The namespace is taken from the root element (colour-science does the same:
a document without one is unreadable to it), the header fields by name, and
every SpectralData element as float(wavelength attribute), float(text).
Exit 0 when every point reads back to the same double as in the file.
"""
import json
import re
import sys
import xml.etree.ElementTree as ET


def main():
    document, measurement = sys.argv[1], sys.argv[2]
    root = ET.parse(document).getroot()
    match = re.match(r"\{.*\}", root.tag)
    if not match:
        sys.exit("no namespace on the root element")
    ns = match.group(0)
    if root.tag != ns + "IESTM2714" or ns != "{http://www.ies.org/iestm2714}":
        sys.exit("root is " + root.tag)
    if root.attrib.get("version") != "1.0":
        sys.exit("version " + repr(root.attrib.get("version")))
    header = root.find(ns + "Header")
    # The elements the readers require, found as they find them.
    for name in ("Description", "DocumentCreator", "DocumentCreationDate"):
        element = root.find("./%sHeader/%s%s" % (ns, ns, name))
        if element is None or not element.text:
            sys.exit("header lacks " + name)
    for name in ("ReportDate", "DocumentCreationDate"):
        element = header.find(ns + name)
        if element is not None and not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d",
                                                    element.text):
            sys.exit("%s is not an XML date-time: %r" % (name, element.text))
    distribution = root.find(ns + "SpectralDistribution")
    quantity = distribution.find(ns + "SpectralQuantity").text
    if quantity != "relative":
        sys.exit("spectral quantity " + repr(quantity))
    points = [(float(e.attrib["wavelength"]), float(e.text))
              for e in root.iter(ns + "SpectralData")]

    with open(measurement, encoding="utf-8") as f:
        stored = json.load(f)
    expected = list(zip(stored["wavelength_nm"], stored["values"]))
    if len(points) != len(expected):
        sys.exit("%d points, the file has %d" % (len(points), len(expected)))
    for (nm, value), (want_nm, want_value) in zip(points, expected):
        if nm != float(want_nm) or value != float(want_value):
            sys.exit("%r,%r read back; the file has %r,%r" % (nm, value, want_nm, want_value))
    print("%d points read back equal" % len(points))


if __name__ == "__main__":
    main()
