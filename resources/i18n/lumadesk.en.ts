<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>ErrorLogController</name>
    <message>
        <source>LOGIN_ERR_SERVICE_UNAVAILABLE</source>
        <translation>Service unavailable</translation>
    </message>
    <message>
        <source>LOGIN_ERR_INVALID_CREDENTIALS</source>
        <translation>Invalid credentials</translation>
    </message>
    <message>
        <source>OPERATOR_ERR_INVALID_CONFIG</source>
        <translation>Invalid operator configuration</translation>
    </message>
</context>
</TS>
