<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_PT">
<context>
    <name>LumadeskWindow</name>
    <message>
        <source>Kestrane lumaDesk</source>
        <translation>Kestrane lumaDesk</translation>
    </message>
</context>
</TS>
