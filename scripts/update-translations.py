#!/usr/bin/env python3
"""Regenerates the translation sources under resources/i18n from the texts in app/ and gui/.

lupdate gathers every tr() text of app/ and gui/ (context = class name); this script
then writes the catalogues the program ships:
  lumadesk.en.ts                  no translations (the source texts are English), but
                                  for the status ids that stand for a text (ID_TEXTS)
  lumadesk.es.ts, lumadesk.pt.ts  every text prefixed with "es]" / "pt]"
  KS-ES/lumadesk.es.ts, .en.ts    prefixed with "es]" / "en]", plus the display name
  KS-PT/lumadesk.pt.ts            prefixed with "pt]", plus the display name
  KS-PT/lumadesk.en.ts            every text as itself (an empty catalogue would not
                                  install: Qt reports its installation as failed)
  KS-UK/lumadesk.en.ts            four texts of the signed-in panel in British usage
Run after adding or changing texts; commit the results.
"""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
OUT = os.path.join(ROOT, "resources", "i18n")

DISPLAY_NAME = ("LumadeskWindow", "Kestrane lumaDesk")
# Status texts whose source is an identifier: every catalogue gives the sentence.
ID_TEXTS = {
    ("ErrorLogController", "LOGIN_ERR_SERVICE_UNAVAILABLE"): "Service unavailable",
    ("ErrorLogController", "LOGIN_ERR_INVALID_CREDENTIALS"): "Invalid credentials",
    ("ErrorLogController", "OPERATOR_ERR_INVALID_CONFIG"): "Invalid operator configuration",
}
# Texts with a count (tr(text, "", n)): their translations carry one form per
# plural form of the language (two in English, Spanish and Portuguese).
NUMERUS = set()
PLURAL_FORMS = 2
UK_OVERRIDES = {
    ("LoggedInWidget", "Calls Forward"): "Call Forward",
    ("LoggedInWidget", "Immediate"): "Unconditional",
    ("LoggedInWidget", "On Busy"): "Busy",
    ("LoggedInWidget", "On no answer"): "No Answer",
}


def source_texts():
    with tempfile.TemporaryDirectory() as tmp:
        ts = os.path.join(tmp, "all.ts")
        subprocess.run(["lupdate", "-silent", "-no-obsolete", "-locations", "none",
                        os.path.join(ROOT, "app"), os.path.join(ROOT, "gui"), "-ts", ts], check=True)
        texts = {}
        for context in ET.parse(ts).getroot().iter("context"):
            name = context.findtext("name")
            for message in context.iter("message"):
                source = message.findtext("source")
                if message.get("numerus") == "yes":
                    NUMERUS.add((name, source))
                texts.setdefault(name, []).append(source)
    return texts


def write(path, language, entries):
    """entries: {context: [(source, translation or None)]}"""
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<!DOCTYPE TS>",
             '<TS version="2.1" language="%s">' % language]
    for context in sorted(entries):
        lines += ["<context>", "    <name>%s</name>" % escape(context)]
        for source, translation in entries[context]:
            numerus = (context, source) in NUMERUS
            lines += ['    <message numerus="yes">' if numerus else "    <message>",
                      "        <source>%s</source>" % escape(source)]
            if numerus:
                form = "" if translation is None else escape(translation)
                lines.append('        <translation%s>' % (' type="unfinished"' if translation is None else ""))
                lines += ["            <numerusform>%s</numerusform>" % form] * PLURAL_FORMS
                lines.append("        </translation>")
            elif translation is None:
                lines.append('        <translation type="unfinished"></translation>')
            else:
                lines.append("        <translation>%s</translation>" % escape(translation))
            lines.append("    </message>")
        lines.append("</context>")
    lines.append("</TS>")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def english(context, source):
    return ID_TEXTS.get((context, source), source)


def prefixed(texts, prefix, display_name=False):
    entries = {c: [(s, prefix + english(c, s)) for s in sources] for c, sources in texts.items()}
    if display_name:
        context, source = DISPLAY_NAME
        if source not in [s for s, _ in entries.get(context, [])]:
            entries.setdefault(context, []).append((source, prefix + source))
    return entries


def untranslated(texts):
    return {c: [(s, ID_TEXTS.get((c, s))) for s in sources] for c, sources in texts.items()}


def main():
    texts = source_texts()
    write(os.path.join(OUT, "lumadesk.en.ts"), "en_GB", untranslated(texts))
    write(os.path.join(OUT, "lumadesk.es.ts"), "es_ES", prefixed(texts, "es]"))
    write(os.path.join(OUT, "lumadesk.pt.ts"), "pt_PT", prefixed(texts, "pt]"))
    write(os.path.join(OUT, "KS-ES", "lumadesk.es.ts"), "es_ES", prefixed(texts, "es]", True))
    write(os.path.join(OUT, "KS-ES", "lumadesk.en.ts"), "en_GB", prefixed(texts, "en]", True))
    write(os.path.join(OUT, "KS-PT", "lumadesk.pt.ts"), "pt_PT", prefixed(texts, "pt]", True))
    write(os.path.join(OUT, "KS-PT", "lumadesk.en.ts"), "en_GB", prefixed(texts, ""))
    uk = {}
    for (context, source), translation in UK_OVERRIDES.items():
        uk.setdefault(context, []).append((source, translation))
    write(os.path.join(OUT, "KS-UK", "lumadesk.en.ts"), "en_GB", uk)


if __name__ == "__main__":
    sys.exit(main())
