<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>LoggedInWidget</name>
    <message>
        <source>Calls Forward</source>
        <translation>Call Forward</translation>
    </message>
    <message>
        <source>Immediate</source>
        <translation>Unconditional</translation>
    </message>
    <message>
        <source>On Busy</source>
        <translation>Busy</translation>
    </message>
    <message>
        <source>On no answer</source>
        <translation>No Answer</translation>
    </message>
</context>
</TS>
