<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>AutoReconnectWidget</name>
    <message>
        <source>Network connection lost</source>
        <translation>Network connection lost</translation>
    </message>
    <message>
        <source>No connection...</source>
        <translation>No connection...</translation>
    </message>
    <message>
        <source>Reconnect now</source>
        <translation>Reconnect now</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Reconnecting...</translation>
    </message>
</context>
<context>
    <name>ForwardNumberPicker</name>
    <message>
        <source>Search contacts</source>
        <translation>Search contacts</translation>
    </message>
</context>
<context>
    <name>HeaderWidget</name>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>LoggedInWidget</name>
    <message>
        <source>Immediate</source>
        <translation>Immediate</translation>
    </message>
    <message>
        <source>On no answer</source>
        <translation>On no answer</translation>
    </message>
    <message>
        <source>On Busy</source>
        <translation>On Busy</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>Contacts</translation>
    </message>
    <message>
        <source>Calls</source>
        <translation>Calls</translation>
    </message>
    <message>
        <source>Error on Skype for Business integration.
Make sure Skype for Business is connected.</source>
        <translation>Error on Skype for Business integration.
Make sure Skype for Business is connected.</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>DND: err</source>
        <translation>DND: err</translation>
    </message>
    <message>
        <source>DND: on</source>
        <translation>DND: on</translation>
    </message>
    <message>
        <source>DND: off</source>
        <translation>DND: off</translation>
    </message>
    <message>
        <source>ACLI: %1</source>
        <translation>ACLI: %1</translation>
    </message>
    <message>
        <source>PC</source>
        <translation>PC</translation>
    </message>
    <message>
        <source>ACLI</source>
        <translation>ACLI</translation>
    </message>
    <message>
        <source>+%1 (Fixed)</source>
        <translation>+%1 (Fixed)</translation>
    </message>
    <message>
        <source>+%1 (Mobile)</source>
        <translation>+%1 (Mobile)</translation>
    </message>
    <message>
        <source>+%1 (Company)</source>
        <translation>+%1 (Company)</translation>
    </message>
    <message>
        <source>+%1 (Hunt Group)</source>
        <translation>+%1 (Hunt Group)</translation>
    </message>
    <message>
        <source>Anonymous</source>
        <translation>Anonymous</translation>
    </message>
    <message numerus="yes">
        <source>%n new message(s)</source>
        <translation>
            <numerusform>%n new message(s)</numerusform>
            <numerusform>%n new message(s)</numerusform>
        </translation>
    </message>
    <message>
        <source>no new messages</source>
        <translation>no new messages</translation>
    </message>
    <message>
        <source>Error log (%1)</source>
        <translation>Error log (%1)</translation>
    </message>
    <message>
        <source>Calls Forward</source>
        <translation>Calls Forward</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>Voicemail (%1)</source>
        <translation>Voicemail (%1)</translation>
    </message>
    <message>
        <source>Fixed (%1)</source>
        <translation>Fixed (%1)</translation>
    </message>
    <message>
        <source>Mobile (%1)</source>
        <translation>Mobile (%1)</translation>
    </message>
    <message>
        <source>Other...</source>
        <translation>Other...</translation>
    </message>
    <message numerus="yes">
        <source>%1 (after %n second(s))</source>
        <translation>
            <numerusform>%1 (after %n second(s))</numerusform>
            <numerusform>%1 (after %n second(s))</numerusform>
        </translation>
    </message>
    <message>
        <source>Calls Forwarding:</source>
        <translation>Calls Forwarding:</translation>
    </message>
    <message>
        <source>Setup call forward</source>
        <translation>Setup call forward</translation>
    </message>
</context>
<context>
    <name>LoggingWidget</name>
    <message>
        <source>Loading...</source>
        <translation>Loading...</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>Stopping...</translation>
    </message>
</context>
<context>
    <name>LoginWidget</name>
    <message>
        <source>Setup credentials</source>
        <translation>Setup credentials</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>Username:</translation>
    </message>
    <message>
        <source>Enter username</source>
        <translation>Enter username</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Enter password</source>
        <translation>Enter password</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>Press to login</source>
        <translation>Press to login</translation>
    </message>
    <message>
        <source>Reset credentials</source>
        <translation>Reset credentials</translation>
    </message>
    <message>
        <source>Check to reset your login credentials</source>
        <translation>Check to reset your login credentials</translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning:&lt;/b&gt;&lt;br/&gt;This option will reset your current Softphone setup and you will be prompted to enter new credentials when the application restarts.</source>
        <translation>&lt;b&gt;Warning:&lt;/b&gt;&lt;br/&gt;This option will reset your current Softphone setup and you will be prompted to enter new credentials when the application restarts.</translation>
    </message>
</context>
<context>
    <name>LumadeskWindow</name>
    <message>
        <source>&amp;Open</source>
        <translation>&amp;Open</translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation>&amp;Settings</translation>
    </message>
    <message>
        <source>Export &amp;diagnostics data</source>
        <translation>Export &amp;diagnostics data</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>&amp;About</translation>
    </message>
    <message>
        <source>Simulate MWI</source>
        <translation>Simulate MWI</translation>
    </message>
    <message>
        <source>Simulate calls</source>
        <translation>Simulate calls</translation>
    </message>
    <message>
        <source>Do Not Disturb</source>
        <translation>Do Not Disturb</translation>
    </message>
    <message>
        <source>On</source>
        <translation>On</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Off</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Quit</translation>
    </message>
    <message>
        <source>%1 - First login</source>
        <translation>%1 - First login</translation>
    </message>
    <message>
        <source>Click to open settings</source>
        <translation>Click to open settings</translation>
    </message>
    <message>
        <source>%1 - Welcome back</source>
        <translation>%1 - Welcome back</translation>
    </message>
    <message>
        <source>Call failed</source>
        <translation>Call failed</translation>
    </message>
    <message>
        <source>Could not start your call</source>
        <translation>Could not start your call</translation>
    </message>
    <message>
        <source>You must be logged in to make calls</source>
        <translation>You must be logged in to make calls</translation>
    </message>
    <message>
        <source>Skype for Business disconnected</source>
        <translation>Skype for Business disconnected</translation>
    </message>
    <message>
        <source>Some features will not be available</source>
        <translation>Some features will not be available</translation>
    </message>
    <message>
        <source>%1 cannot communicate with Skype for Business</source>
        <translation>%1 cannot communicate with Skype for Business</translation>
    </message>
    <message>
        <source>Some features will not be available, please restart both %1 and Skype for Business. If the problem persists please reinstall Skype for Business.</source>
        <translation>Some features will not be available, please restart both %1 and Skype for Business. If the problem persists please reinstall Skype for Business.</translation>
    </message>
    <message>
        <source>Connection lost</source>
        <translation>Connection lost</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>Select destination folder</source>
        <translation>Select destination folder</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;Version %2&lt;p&gt;Lorem ipsum...</source>
        <translation>&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;Version %2&lt;p&gt;Lorem ipsum...</translation>
    </message>
    <message>
        <source>The application is about to exit.</source>
        <translation>The application is about to exit.</translation>
    </message>
    <message>
        <source>You won't be able to receive calls while the application is closed.</source>
        <translation>You won't be able to receive calls while the application is closed.</translation>
    </message>
</context>
</TS>
