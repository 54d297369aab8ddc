#!/usr/bin/python3
"""Builds the colour tables of emission images and volume renderings.

Writes resources/NuclearPalettes.rgba (28 tables of 256 RGBA8 entries, in
the order of the Palette cases), the 28 menu swatches
resources/swatches/swatch-<name>.png, and optionally a contact sheet of all
tables on a dark background for review.

Sources of the colours:
  - the DICOM standard colour palettes (PS3.6 Annex B) as Debian's
    python3-pydicom ships them: Hot Iron, PET, Hot Metal Blue;
  - published formulas of common scientific maps: jet, gnuplot's rainbow,
    the visible spectrum (Bruton's wavelength approximation) and the colour
    of a black-body radiator (Planck's law with the CIE 1931 observer in the
    analytic fit of Wyman, Sloan and Shirley);
  - our own piecewise-linear designs for the rest.

Run with Debian's interpreter, which sees python3-pydicom and python3-pil:
  /usr/bin/python3 tools/make_palettes.py [--contact-sheet sheet.png]
"""

import argparse
import colorsys
import math
import os
import random
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ENTRIES = 256


def clamp8(v):
    return max(0, min(255, int(math.floor(v + 0.5))))


def clamp01(v):
    return max(0.0, min(1.0, v))


def from_unit(f):
    """A table from a function of t in [0, 1] giving (r, g, b) in [0, 1]."""
    return [tuple(clamp8(255 * clamp01(c)) for c in f(i / (ENTRIES - 1))) for i in range(ENTRIES)]


def ramp(*stops):
    """Piecewise-linear interpolation of 8-bit sRGB stops (position, (r, g, b))."""
    assert stops[0][0] == 0 and stops[-1][0] == 1
    table = []
    for i in range(ENTRIES):
        t = i / (ENTRIES - 1)
        for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
            if t <= t1:
                u = 0 if t1 == t0 else (t - t0) / (t1 - t0)
                table.append(tuple(clamp8(a + (b - a) * u) for a, b in zip(c0, c1)))
                break
    return table


def fade_in(table, fraction):
    """Blends the lowest entries from black, so that the background stays dark."""
    n = max(1, int(round(fraction * (ENTRIES - 1))))
    return [tuple(clamp8(c * min(1.0, i / n)) for c in rgb) for i, rgb in enumerate(table)]


def hsv(hue_of, value_of, saturation_of=lambda t: 1.0):
    def colour(t):
        h = (hue_of(t) / 360.0) % 1.0
        return colorsys.hsv_to_rgb(h, clamp01(saturation_of(t)), clamp01(value_of(t)))
    return from_unit(colour)


# --- DICOM standard palettes ------------------------------------------------

def dicom_palette(file_name):
    import pydicom
    from pydicom.data import get_palette_files

    paths = get_palette_files(file_name)
    if not paths:
        sys.exit(f"python3-pydicom does not ship {file_name}")
    ds = pydicom.dcmread(paths[0])
    channels = []
    for colour in ("Red", "Green", "Blue"):
        entries, first, bits = ds[f"{colour}PaletteColorLookupTableDescriptor"].value
        data = ds[f"{colour}PaletteColorLookupTableData"].value
        if (entries, first, bits) != (256, 0, 8) or len(data) != ENTRIES:
            sys.exit(f"{file_name}: unexpected {colour} table layout")
        channels.append(list(data))
    return list(zip(*channels))


# --- Published maps ----------------------------------------------------------

def jet():
    # The usual jet: each channel a trapezoid of slope 4 centred a quarter apart.
    return from_unit(lambda t: (1.5 - abs(4 * t - 3), 1.5 - abs(4 * t - 2), 1.5 - abs(4 * t - 1)))


def gnuplot_rainbow():
    # gnuplot's rgbformulae 33,13,10: r = |2t - 0.5|, g = sin(pi t), b = cos(pi t / 2).
    return from_unit(lambda t: (abs(2 * t - 0.5), math.sin(math.pi * t), math.cos(math.pi * t / 2)))


def bruton_spectrum(wavelength):
    # Dan Bruton's piecewise-linear approximation of a spectral colour, with
    # its intensity fall-off near the limits of vision and gamma 0.8.
    w = wavelength
    if w < 440:
        r, g, b = -(w - 440) / (440 - 380), 0.0, 1.0
    elif w < 490:
        r, g, b = 0.0, (w - 440) / (490 - 440), 1.0
    elif w < 510:
        r, g, b = 0.0, 1.0, -(w - 510) / (510 - 490)
    elif w < 580:
        r, g, b = (w - 510) / (580 - 510), 1.0, 0.0
    elif w < 645:
        r, g, b = 1.0, -(w - 645) / (645 - 580), 0.0
    else:
        r, g, b = 1.0, 0.0, 0.0
    if w < 420:
        factor = 0.3 + 0.7 * (w - 380) / (420 - 380)
    elif w > 700:
        factor = 0.3 + 0.7 * (780 - w) / (780 - 700)
    else:
        factor = 1.0
    return tuple((c * factor) ** 0.8 if c > 0 else 0.0 for c in (r, g, b))


def spectrum():
    # Violet (380 nm) to the deep red where vision still sees full intensity (700 nm).
    return fade_in(from_unit(lambda t: bruton_spectrum(380 + 320 * t)), 0.06)


def cie1931(wavelength):
    # Wyman, Sloan and Shirley (2013), multi-lobe fit of the CIE 1931 2-degree observer.
    def g(x, mu, s1, s2):
        s = s1 if x < mu else s2
        return math.exp(-0.5 * ((x - mu) / s) ** 2)

    x = 1.056 * g(wavelength, 599.8, 37.9, 31.0) + 0.362 * g(wavelength, 442.0, 16.0, 26.7) \
        - 0.065 * g(wavelength, 501.1, 20.4, 26.2)
    y = 0.821 * g(wavelength, 568.8, 46.9, 40.5) + 0.286 * g(wavelength, 530.9, 16.3, 31.1)
    z = 1.217 * g(wavelength, 437.0, 11.8, 36.0) + 0.681 * g(wavelength, 459.0, 26.0, 13.8)
    return x, y, z


def srgb_encode(c):
    c = clamp01(c)
    return 12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055


def srgb_decode(c):
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def planck_chromaticity(kelvin):
    """Linear sRGB of a black body at this temperature, scaled so its largest component is 1."""
    c2 = 1.4388e-2  # second radiation constant, m K
    X = Y = Z = 0.0
    for nm in range(380, 781):
        lam = nm * 1e-9
        radiance = 1.0 / (lam ** 5 * (math.exp(c2 / (lam * kelvin)) - 1.0))
        x, y, z = cie1931(nm)
        X, Y, Z = X + radiance * x, Y + radiance * y, Z + radiance * z
    # XYZ to linear sRGB (IEC 61966-2-1); out-of-gamut negatives clipped.
    r = 3.2406 * X - 1.5372 * Y - 0.4986 * Z
    g = -0.9689 * X + 1.8758 * Y + 0.0415 * Z
    b = 0.0557 * X - 0.2040 * Y + 1.0570 * Z
    rgb = [max(0.0, v) for v in (r, g, b)]
    top = max(rgb)
    return [v / top for v in rgb]


def black_body():
    # Brightness rises over the lower half while the radiator is still red hot;
    # the temperature then climbs (evenly in reciprocal temperature) from
    # 1,000 K to 6,500 K, through orange and yellow to white. Every channel
    # only grows, so the table is monotonic in brightness.
    cold, hot = 1000.0, 6500.0

    def colour(t):
        temperature = 1.0 / (1.0 / cold + (1.0 / hot - 1.0 / cold) * clamp01((t - 0.3) / 0.7))
        intensity = clamp01(t / 0.5)
        chroma = planck_chromaticity(temperature)
        return tuple(srgb_encode(c) * intensity for c in chroma)

    table = from_unit(colour)
    table[-1] = (255, 255, 255)
    return table


# --- The 28 tables, in the order of the Palette cases ----------------------

def tables():
    black, white = (0, 0, 0), (255, 255, 255)
    return [
        ("BW", "our own design: linear grey ramp",
         ramp((0, black), (1, white))),
        ("BWInverse", "our own design: linear grey ramp, white to black",
         ramp((0, white), (1, black))),
        ("BlackBody", "published: black-body radiator colour (Planck, CIE 1931 fit), 1,000-6,500 K",
         black_body()),
        ("Cardiac", "our own design: navy, blue, cyan, green, yellow, orange, red, white",
         ramp((0, black), (0.12, (0, 0, 120)), (0.25, (0, 70, 255)), (0.38, (0, 200, 230)), (0.5, (0, 200, 70)),
              (0.65, (240, 240, 0)), (0.78, (255, 140, 0)), (0.9, (230, 0, 0)), (1, white))),
        ("Flow", "our own design: cold ramp, navy, azure, ice",
         ramp((0, black), (0.3, (10, 30, 140)), (0.6, (20, 130, 230)), (0.85, (120, 220, 250)),
              (1, (240, 255, 255)))),
        ("French", "our own design: blue, white, red",
         ramp((0, black), (0.3, (0, 45, 170)), (0.6, (250, 250, 250)), (1, (235, 35, 50)))),
        ("GEcolor", "our own design: blue, purple, red, orange, yellow, white",
         ramp((0, black), (0.12, (0, 0, 110)), (0.25, (40, 40, 230)), (0.38, (140, 30, 200)),
              (0.52, (230, 20, 90)), (0.66, (255, 90, 0)), (0.8, (255, 190, 0)), (0.92, (255, 255, 120)),
              (1, white))),
        ("GrayRainbow", "our own design: grey ramp, then blue, cyan, green, yellow, red",
         ramp((0, black), (0.45, (150, 150, 150)), (0.55, (40, 60, 255)), (0.65, (0, 220, 230)),
              (0.75, (40, 220, 40)), (0.85, (255, 240, 0)), (1, (255, 30, 0)))),
        ("HotGreen", "our own design: green, yellow-green, pale yellow, white",
         ramp((0, black), (0.3, (0, 90, 0)), (0.55, (10, 190, 0)), (0.78, (160, 240, 0)),
              (0.92, (255, 255, 120)), (1, white))),
        ("HotIron", "DICOM standard palette Hot Iron (1.2.840.10008.1.5.1)",
         dicom_palette("hotiron.dcm")),
        ("HotMetal", "DICOM standard palette Hot Metal Blue (1.2.840.10008.1.5.3)",
         dicom_palette("hotmetalblue.dcm")),
        ("Hue1", "our own design: the full HSV hue circle from red, brightness rising from black",
         hsv(lambda t: 360 * t, lambda t: t / 0.15)),
        ("Hue2", "our own design: HSV hue circle from cyan through blue, magenta, red, yellow; ends white",
         hsv(lambda t: 180 + 240 * t, lambda t: t / 0.15, lambda t: 1 - (t - 0.9) / 0.1)),
        ("Jet", "published: jet", jet()),
        ("NIH", "our own design: purple, blue, cyan, green, yellow, orange, red",
         ramp((0, black), (0.14, (90, 0, 140)), (0.28, (0, 0, 230)), (0.42, (0, 180, 230)), (0.57, (0, 210, 0)),
              (0.71, (255, 255, 0)), (0.85, (255, 150, 0)), (1, (255, 0, 0)))),
        ("PET", "DICOM standard palette PET (1.2.840.10008.1.5.2)",
         dicom_palette("pet.dcm")),
        ("Perfusion", "our own design: teal, green, amber, orange, pale",
         ramp((0, black), (0.15, (0, 60, 60)), (0.35, (0, 150, 120)), (0.55, (140, 210, 0)),
              (0.72, (255, 200, 0)), (0.86, (255, 80, 0)), (1, (255, 240, 220)))),
        ("Rainbow", "published: gnuplot rainbow (rgbformulae 33,13,10), lowest 5 % faded in from black",
         fade_in(gnuplot_rainbow(), 0.05)),
        ("Rainbow2", "our own design: HSV hue from blue to red, brightness rising from black",
         hsv(lambda t: 240 * (1 - t), lambda t: t / 0.08)),
        ("Rainbow3", "our own design: rainbow with steadily rising brightness",
         ramp((0, black), (0.12, (50, 0, 110)), (0.28, (0, 70, 190)), (0.44, (0, 150, 150)), (0.6, (70, 190, 40)),
              (0.76, (210, 210, 0)), (0.9, (255, 150, 60)), (1, (255, 230, 210)))),
        ("Ratio", "our own design: navy, blue, pale centre, orange, red",
         ramp((0, black), (0.15, (0, 0, 150)), (0.35, (40, 110, 255)), (0.5, (210, 230, 255)),
              (0.6, (255, 230, 180)), (0.8, (255, 150, 40)), (1, (255, 40, 0)))),
        ("Rred", "our own design: dark red, red, pink, white",
         ramp((0, black), (0.33, (120, 0, 0)), (0.66, (255, 0, 0)), (0.9, (255, 170, 170)), (1, white))),
        ("Spectrum", "published: visible spectrum 380-700 nm (Bruton), lowest 6 % faded in from black",
         spectrum()),
        ("Stern", "our own design: crimson, violet, blue, cyan, green, yellow, white",
         ramp((0, black), (0.12, (130, 0, 60)), (0.28, (90, 0, 170)), (0.45, (0, 90, 230)), (0.6, (0, 200, 200)),
              (0.75, (130, 230, 60)), (0.9, (255, 240, 80)), (1, white))),
        ("UCLA", "our own design: green, cyan, blue, violet, red, yellow, white",
         ramp((0, black), (0.15, (0, 70, 0)), (0.3, (0, 170, 60)), (0.45, (0, 200, 210)), (0.58, (60, 90, 255)),
              (0.7, (200, 60, 230)), (0.82, (255, 60, 90)), (0.92, (255, 200, 60)), (1, white))),
        ("VRBones", "our own design: brown, tan, ivory",
         ramp((0, black), (0.2, (60, 30, 15)), (0.45, (140, 90, 50)), (0.7, (210, 170, 120)),
              (0.88, (245, 230, 200)), (1, (255, 250, 240)))),
        ("VRMusclesBones", "our own design: muscle red to bone ivory",
         ramp((0, black), (0.2, (90, 10, 5)), (0.4, (180, 40, 30)), (0.6, (220, 110, 80)),
              (0.8, (235, 190, 150)), (1, (255, 245, 230)))),
        ("VRRedVessels", "our own design: dark red, red, light red, pale pink",
         ramp((0, black), (0.25, (100, 0, 0)), (0.5, (210, 10, 10)), (0.7, (255, 60, 40)),
              (0.88, (255, 150, 120)), (1, (255, 230, 220)))),
    ]


# --- Checks ------------------------------------------------------------------

def luminance(rgb):
    r, g, b = (srgb_decode(c / 255) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


MONOTONIC = {"BW": 1, "BWInverse": -1, "HotIron": 1, "BlackBody": 1}


def check(all_tables):
    problems = []
    if len(all_tables) != 28:
        problems.append(f"{len(all_tables)} tables")
    for name, _, table in all_tables:
        if len(table) != ENTRIES:
            problems.append(f"{name}: {len(table)} entries")
        direction = MONOTONIC.get(name)
        if direction:
            lum = [luminance(c) for c in table]
            if any((b - a) * direction < 0 for a, b in zip(lum, lum[1:])):
                problems.append(f"{name}: brightness is not monotonic")
        elif name != "Jet" and luminance(table[0]) > 0.001:
            problems.append(f"{name}: entry 0 is not dark")
    if problems:
        sys.exit("\n".join(problems))


# --- Output ------------------------------------------------------------------

def rgba_bytes(all_tables):
    out = bytearray()
    for _, _, table in all_tables:
        for r, g, b in table:
            out += bytes((r, g, b, 255))
    assert len(out) == 28 * 1024
    return bytes(out)


def write_swatches(all_tables, folder):
    # 66 x 10 points at twice the pixel density: the table left to right
    # inside a thin light frame that keeps dark tables visible on dark menus.
    from PIL import Image

    os.makedirs(folder, exist_ok=True)
    width, height = 132, 20
    for name, _, table in all_tables:
        image = Image.new("RGBA", (width, height))
        pixels = image.load()
        for x in range(width):
            r, g, b = table[round(x * (ENTRIES - 1) / (width - 1))]
            for y in range(height):
                edge = x in (0, width - 1) or y in (0, height - 1)
                if edge:
                    r2, g2, b2 = (round(c * 0.6 + 255 * 0.4) for c in (r, g, b))
                    pixels[x, y] = (r2, g2, b2, 255)
                else:
                    pixels[x, y] = (r, g, b, 255)
        image.save(os.path.join(folder, f"swatch-{name}.png"), optimize=True)


def write_contact_sheet(all_tables, path):
    # Each row: the name, the table as a bar, a synthetic emission image (a
    # few hot spots over a noisy, faint body on black), and the brightness
    # curve of the table.
    from PIL import Image, ImageDraw

    rng = random.Random(12)
    size = 72
    field = []
    for y in range(size):
        row = []
        for x in range(size):
            dx, dy = (x - size / 2) / (size * 0.42), (y - size / 2) / (size * 0.30)
            body = 0.22 if dx * dx + dy * dy < 1 else 0.0
            spots = sum(h * math.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (2 * s * s))
                        for cx, cy, s, h in ((26, 30, 4, 0.95), (46, 40, 6, 0.6), (36, 24, 2.5, 0.4)))
            value = body + spots + (rng.gauss(0, 0.04) if body else 0)
            row.append(clamp01(value))
        field.append(row)

    label, bar, gap = 150, 512, 12
    row_height, margin = size + 10, 16
    width = margin + label + bar + gap + size + gap + 128 + margin
    height = margin * 2 + row_height * len(all_tables)
    sheet = Image.new("RGB", (width, height), (30, 30, 32))
    draw = ImageDraw.Draw(sheet)
    for index, (name, _, table) in enumerate(all_tables):
        top = margin + index * row_height
        draw.text((margin, top + size // 2 - 6), f"{index:2d} {name}", fill=(220, 220, 220))
        x0 = margin + label
        for x in range(bar):
            draw.line([(x0 + x, top + 8), (x0 + x, top + size - 8)], fill=table[x * ENTRIES // bar])
        x1 = x0 + bar + gap
        for y in range(size):
            for x in range(size):
                sheet.putpixel((x1 + x, top + y), table[round(field[y][x] * (ENTRIES - 1))])
        x2 = x1 + size + gap
        draw.rectangle([x2, top, x2 + 127, top + size - 1], outline=(80, 80, 80))
        points = [(x2 + i // 2, top + size - 1 - round(luminance(table[i]) * (size - 1))) for i in range(ENTRIES)]
        draw.line(points, fill=(240, 240, 240))
    sheet.save(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--contact-sheet", metavar="PNG", help="also draw all tables into this PNG file")
    parser.add_argument("--sources", action="store_true", help="print the source of each table")
    args = parser.parse_args()

    all_tables = tables()
    check(all_tables)
    resources = os.path.join(ROOT, "resources")
    os.makedirs(resources, exist_ok=True)
    with open(os.path.join(resources, "NuclearPalettes.rgba"), "wb") as f:
        f.write(rgba_bytes(all_tables))
    write_swatches(all_tables, os.path.join(resources, "swatches"))
    if args.contact_sheet:
        write_contact_sheet(all_tables, args.contact_sheet)
    if args.sources:
        for index, (name, source, _) in enumerate(all_tables):
            print(f"{index:2d} {name}: {source}")


if __name__ == "__main__":
    main()
