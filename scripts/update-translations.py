#!/usr/bin/env python3
"""Regenerates the translation sources under resources/i18n from the texts in app/ and gui/.

lupdate gathers every tr() text of app/ and gui/ (context = class name); this script
then writes the catalogues the program ships, keeping every translation they already hold:
  lumadesk.en.ts                  the source texts are English: only the texts with a count
                                  (their singular and plural forms) and the status ids that
                                  stand for a text (ID_TEXTS)
  lumadesk.es.ts, lumadesk.pt.ts  every text; a new or changed text is written as
                                  type="unfinished" until someone translates it
  KS-*/lumadesk.*.ts              only the texts an operator profile changes (PROFILES);
                                  the program lays them over the base catalogue
Run after adding or changing texts, translate what it left unfinished (Qt Linguist or
by hand), and commit the results.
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
    ("ErrorLogController", "LOGIN_ERR_SERVICE_UNAVAILABLE"):
        "The sign-in service cannot be reached. Check your network connection, or try again in a few minutes.",
    ("ErrorLogController", "LOGIN_ERR_INVALID_CREDENTIALS"):
        "Wrong username or password. Check them and sign in again.",
    ("ErrorLogController", "OPERATOR_ERR_INVALID_CONFIG"):
        "The operator's settings could not be read. Try again later; if it keeps failing, ask your administrator.",
    ("ProgramStart", "Missing OpCo configuration"):
        "No operator was chosen, so the program ends. Start it again and choose your operator.",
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
# The texts each operator profile changes, laid over the base catalogue of its language.
# A catalogue with no text would not install (Qt reports the installation as failed),
# so the English catalogue of KS-PT, which changes nothing, carries one text as itself.
PROFILES = {
    os.path.join("KS-ES", "lumadesk.es.ts"): ("es_ES", {DISPLAY_NAME: "Kestrane lumaDesk"}),
    os.path.join("KS-ES", "lumadesk.en.ts"): ("en_GB", {DISPLAY_NAME: "Kestrane lumaDesk"}),
    os.path.join("KS-PT", "lumadesk.pt.ts"): ("pt_PT", {DISPLAY_NAME: "Kestrane lumaDesk"}),
    os.path.join("KS-PT", "lumadesk.en.ts"): ("en_GB", {("LoginWidget", "Login"): "Login"}),
    os.path.join("KS-UK", "lumadesk.en.ts"): ("en_GB", UK_OVERRIDES),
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


def existing(path):
    """The finished translations a catalogue holds: {(context, source): text or [forms]}."""
    if not os.path.exists(path):
        return {}
    found = {}
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            translation = message.find("translation")
            if translation is None or translation.get("type") in ("unfinished", "vanished", "obsolete"):
                continue
            forms = [form.text or "" for form in translation.iter("numerusform")]
            found[(name, message.findtext("source"))] = forms if message.get("numerus") == "yes" else translation.text
    return found


def write(path, language, entries):
    """entries: {context: [(source, translation)]}, a translation being a text, a list of
    plural forms, or None while unfinished."""
    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<!DOCTYPE TS>",
             '<TS version="2.1" language="%s">' % language]
    for context in sorted(entries):
        lines += ["<context>", "    <name>%s</name>" % escape(context)]
        for source, translation in entries[context]:
            numerus = (context, source) in NUMERUS
            lines += ['    <message numerus="yes">' if numerus else "    <message>",
                      "        <source>%s</source>" % escape(source)]
            if numerus:
                forms = translation if isinstance(translation, list) else [""] * PLURAL_FORMS
                lines.append('        <translation%s>' % (' type="unfinished"' if translation is None else ""))
                lines += ["            <numerusform>%s</numerusform>" % escape(form) for form in forms]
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


def kept(texts, path):
    """Every text with the translation the catalogue at path already gives it (None: unfinished)."""
    known = existing(path)
    return {c: [(s, known.get((c, s))) for s in sources] for c, sources in texts.items()}


def by_context(table):
    entries = {}
    for (context, source), translation in table.items():
        entries.setdefault(context, []).append((source, translation))
    return entries


def main():
    texts = source_texts()
    english = os.path.join(OUT, "lumadesk.en.ts")
    counted = {c: [s for s in sources if (c, s) in NUMERUS] for c, sources in texts.items()}
    entries = kept({c: sources for c, sources in counted.items() if sources}, english)
    for context, sources in by_context(ID_TEXTS).items():
        entries.setdefault(context, []).extend(sources)
    write(english, "en_GB", entries)
    for language, locale in (("es", "es_ES"), ("pt", "pt_PT")):
        path = os.path.join(OUT, "lumadesk.%s.ts" % language)
        write(path, locale, kept(texts, path))
    for path, (locale, table) in PROFILES.items():
        write(os.path.join(OUT, path), locale, by_context(table))
    unfinished = subprocess.run(["grep", "-rl", 'type="unfinished"', OUT], capture_output=True, text=True).stdout
    if unfinished:
        print("Texts left to translate in:\n" + unfinished, end="")


if __name__ == "__main__":
    sys.exit(main())
