#!/usr/bin/env python3
"""Writes the built-in language table (one line per ISO 639-1 language:
"two-letter|bibliographic|terminology|names") from Debian's iso-codes data.

usage: language_table_generator.py ISO_639-2_JSON OUTPUT_CPP
"""
import json
import sys
import unicodedata

# Further names by which tracks are labelled, after each language's English name.
ALTERNATES = {
    "az": ["azeri"], "be": ["byelorussian"], "bn": ["bangla"], "ca": ["valencian"],
    "cu": ["old slavonic"], "dv": ["dhivehi", "maldivian"],
    "es": ["castilian", "espanol", "español"], "fa": ["farsi"], "fr": ["francais", "français"],
    "fy": ["frisian"], "gd": ["scottish gaelic"], "ht": ["haitian creole"], "ie": ["occidental"],
    "ii": ["nuosu"], "it": ["italiano"], "ki": ["gikuyu"], "kj": ["kwanyama"], "kl": ["greenlandic"],
    "km": ["khmer", "cambodian"], "ky": ["kyrgyz"], "lb": ["letzeburgesch"], "li": ["limburgish"],
    "lo": ["laotian"], "ms": ["malaysian"], "nb": ["bokmal"], "nl": ["flemish", "nederlands"],
    "nn": ["nynorsk"], "no": ["norsk"], "nv": ["navaho"], "ny": ["nyanja"], "oc": ["provencal"],
    "or": ["odia"], "os": ["ossetic"], "pa": ["punjabi"], "ps": ["pashto"],
    "pt": ["portugues", "português"], "rn": ["kirundi"], "ro": ["moldavian", "moldovan"],
    "ru": ["russkij"], "si": ["sinhalese"], "sl": ["slovene"], "st": ["sesotho"], "sv": ["svenska"],
    "ug": ["uyghur"], "za": ["chuang"], "zh": ["mandarin", "zhongwen"],
}


def english_name(iso_name):
    """The plain English name: "Bokmål, Norwegian; Norwegian Bokmål" gives "norwegian bokmal",
    "Sotho, Southern" gives "southern sotho", "Occitan (post 1500); Provençal" gives "occitan"."""
    parts = [p.split("(")[0].strip() for p in iso_name.split(";")]
    name = next((p for p in parts if "," not in p), None)
    if name is None:
        head, _, tail = parts[0].partition(",")
        name = tail.strip() + " " + head.strip()
    folded = unicodedata.normalize("NFKD", name)
    folded = "".join(c for c in folded if not unicodedata.combining(c))
    return " ".join(folded.lower().split())


def main():
    source, output = sys.argv[1], sys.argv[2]
    with open(source, encoding="utf-8") as f:
        entries = json.load(f)["639-2"]
    lines = []
    for entry in sorted((e for e in entries if "alpha_2" in e), key=lambda e: e["alpha_2"]):
        two = entry["alpha_2"]
        bibliographic = entry.get("bibliographic", entry["alpha_3"])
        terminology = entry["alpha_3"] if "bibliographic" in entry else ""
        names = [english_name(entry["name"])] + ALTERNATES.get(two, [])
        lines.append("|".join([two, bibliographic, terminology, ",".join(names)]))
    text = "\n".join(lines) + "\n"
    with open(output, "w", encoding="utf-8") as f:
        f.write("// Generated from Debian's iso-codes data by language_table_generator.py.\n")
        f.write('#include <string_view>\n\nnamespace orvane {\n\n')
        f.write("extern const std::string_view kMediaLanguageTableText;\n")
        f.write('const std::string_view kMediaLanguageTableText = R"TABLE(' + text + ')TABLE";\n\n')
        f.write("}  // namespace orvane\n")


if __name__ == "__main__":
    main()
