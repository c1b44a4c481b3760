<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>AutoReconnectWidget</name>
    <message>
        <source>Network connection lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No connection...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reconnect now</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ForwardNumberPicker</name>
    <message>
        <source>Search contacts</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HeaderWidget</name>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoggedInWidget</name>
    <message>
        <source>Immediate</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On no answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On Busy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calls</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error on Skype for Business integration.
Make sure Skype for Business is connected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DND: err</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DND: on</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DND: off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ACLI: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PC</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ACLI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>+%1 (Fixed)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>+%1 (Mobile)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>+%1 (Company)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>+%1 (Hunt Group)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Anonymous</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%n new message(s)</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>no new messages</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error log (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Calls Forward</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voicemail (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Fixed (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mobile (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Other...</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>%1 (after %n second(s))</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Calls Forwarding:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Setup call forward</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoggingWidget</name>
    <message>
        <source>Loading...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LoginWidget</name>
    <message>
        <source>Setup credentials</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Username:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter username</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter password</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Press to login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Reset credentials</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check to reset your login credentials</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning:&lt;/b&gt;&lt;br/&gt;This option will reset your current Softphone setup and you will be prompted to enter new credentials when the application restarts.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>LumadeskWindow</name>
    <message>
        <source>&amp;Open</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Export &amp;diagnostics data</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Simulate MWI</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Simulate calls</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Do Not Disturb</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Off</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 - First login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Click to open settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 - Welcome back</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Call failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not start your call</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You must be logged in to make calls</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skype for Business disconnected</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some features will not be available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 cannot communicate with Skype for Business</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Some features will not be available, please restart both %1 and Skype for Business. If the problem persists please reinstall Skype for Business.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection lost</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select destination folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;Version %2&lt;p&gt;Lorem ipsum...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The application is about to exit.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You won't be able to receive calls while the application is closed.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
