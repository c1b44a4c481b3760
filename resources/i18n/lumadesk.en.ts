<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>CsvFinishPage</name>
    <message numerus="yes">
        <source>Saving %n contact(s)...</source>
        <translation>
            <numerusform>Saving %n contact...</numerusform>
            <numerusform>Saving %n contacts...</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n contact(s) saved!</source>
        <translation>
            <numerusform>%n contact saved!</numerusform>
            <numerusform>%n contacts saved!</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ErrorLogController</name>
    <message>
        <source>LOGIN_ERR_SERVICE_UNAVAILABLE</source>
        <translation>The sign-in service cannot be reached. Check your network connection, or try again in a few minutes.</translation>
    </message>
    <message>
        <source>LOGIN_ERR_INVALID_CREDENTIALS</source>
        <translation>Wrong username or password. Check them and sign in again.</translation>
    </message>
    <message>
        <source>OPERATOR_ERR_INVALID_CONFIG</source>
        <translation>The operator's settings could not be read. Try again later; if it keeps failing, ask your administrator.</translation>
    </message>
</context>
<context>
    <name>ErrorLogModel</name>
    <message numerus="yes">
        <source>%n days ago</source>
        <translation>
            <numerusform>%n day ago</numerusform>
            <numerusform>%n days ago</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Imported %n contacts from a CSV file</source>
        <translation>
            <numerusform>Imported %n contact from a CSV file</numerusform>
            <numerusform>Imported %n contacts from a CSV file</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>LoggedInWidget</name>
    <message numerus="yes">
        <source>%n new message(s)</source>
        <translation>
            <numerusform>%n new message</numerusform>
            <numerusform>%n new messages</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1 (after %n second(s))</source>
        <translation>
            <numerusform>%1 (after %n second)</numerusform>
            <numerusform>%1 (after %n seconds)</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ProgramStart</name>
    <message>
        <source>Missing OpCo configuration</source>
        <translation>No operator was chosen, so the program ends. Start it again and choose your operator.</translation>
    </message>
</context>
<context>
    <name>SelectContactsPage</name>
    <message numerus="yes">
        <source>%n contacts selected</source>
        <translation>
            <numerusform>%n contact selected</numerusform>
            <numerusform>%n contacts selected</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SelectCsvPage</name>
    <message numerus="yes">
        <source>A quote is not closed on %n line(s) of the file: %1. Correct the file and select it again.</source>
        <translation>
            <numerusform>A quote is not closed on %n line of the file: %1. Correct the file and select it again.</numerusform>
            <numerusform>A quote is not closed on %n lines of the file: %1. Correct the file and select it again.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>SingleCallWidgetPrivate</name>
    <message numerus="yes">
        <source>%n Missed call(s)</source>
        <translation>
            <numerusform>%n Missed call</numerusform>
            <numerusform>%n Missed calls</numerusform>
        </translation>
    </message>
</context>
</TS>
