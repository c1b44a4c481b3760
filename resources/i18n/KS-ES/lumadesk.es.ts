<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>AutoReconnectWidget</name>
    <message>
        <source>Network connection lost</source>
        <translation>es]Network connection lost</translation>
    </message>
    <message>
        <source>No connection...</source>
        <translation>es]No connection...</translation>
    </message>
    <message>
        <source>Reconnect now</source>
        <translation>es]Reconnect now</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>es]Reconnecting...</translation>
    </message>
</context>
<context>
    <name>ForwardNumberPicker</name>
    <message>
        <source>Search contacts</source>
        <translation>es]Search contacts</translation>
    </message>
</context>
<context>
    <name>HeaderWidget</name>
    <message>
        <source>Close</source>
        <translation>es]Close</translation>
    </message>
</context>
<context>
    <name>LoggedInWidget</name>
    <message>
        <source>Immediate</source>
        <translation>es]Immediate</translation>
    </message>
    <message>
        <source>On no answer</source>
        <translation>es]On no answer</translation>
    </message>
    <message>
        <source>On Busy</source>
        <translation>es]On Busy</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>es]Contacts</translation>
    </message>
    <message>
        <source>Calls</source>
        <translation>es]Calls</translation>
    </message>
    <message>
        <source>Error on Skype for Business integration.
Make sure Skype for Business is connected.</source>
        <translation>es]Error on Skype for Business integration.
Make sure Skype for Business is connected.</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>es]Log</translation>
    </message>
    <message>
        <source>DND: err</source>
        <translation>es]DND: err</translation>
    </message>
    <message>
        <source>DND: on</source>
        <translation>es]DND: on</translation>
    </message>
    <message>
        <source>DND: off</source>
        <translation>es]DND: off</translation>
    </message>
    <message>
        <source>ACLI: %1</source>
        <translation>es]ACLI: %1</translation>
    </message>
    <message>
        <source>PC</source>
        <translation>es]PC</translation>
    </message>
    <message>
        <source>ACLI</source>
        <translation>es]ACLI</translation>
    </message>
    <message>
        <source>+%1 (Fixed)</source>
        <translation>es]+%1 (Fixed)</translation>
    </message>
    <message>
        <source>+%1 (Mobile)</source>
        <translation>es]+%1 (Mobile)</translation>
    </message>
    <message>
        <source>+%1 (Company)</source>
        <translation>es]+%1 (Company)</translation>
    </message>
    <message>
        <source>+%1 (Hunt Group)</source>
        <translation>es]+%1 (Hunt Group)</translation>
    </message>
    <message>
        <source>Anonymous</source>
        <translation>es]Anonymous</translation>
    </message>
    <message numerus="yes">
        <source>%n new message(s)</source>
        <translation>
            <numerusform>es]%n new message(s)</numerusform>
            <numerusform>es]%n new message(s)</numerusform>
        </translation>
    </message>
    <message>
        <source>no new messages</source>
        <translation>es]no new messages</translation>
    </message>
    <message>
        <source>Error log (%1)</source>
        <translation>es]Error log (%1)</translation>
    </message>
    <message>
        <source>Calls Forward</source>
        <translation>es]Calls Forward</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>es]Off</translation>
    </message>
    <message>
        <source>Voicemail (%1)</source>
        <translation>es]Voicemail (%1)</translation>
    </message>
    <message>
        <source>Fixed (%1)</source>
        <translation>es]Fixed (%1)</translation>
    </message>
    <message>
        <source>Mobile (%1)</source>
        <translation>es]Mobile (%1)</translation>
    </message>
    <message>
        <source>Other...</source>
        <translation>es]Other...</translation>
    </message>
    <message numerus="yes">
        <source>%1 (after %n second(s))</source>
        <translation>
            <numerusform>es]%1 (after %n second(s))</numerusform>
            <numerusform>es]%1 (after %n second(s))</numerusform>
        </translation>
    </message>
    <message>
        <source>Calls Forwarding:</source>
        <translation>es]Calls Forwarding:</translation>
    </message>
    <message>
        <source>Setup call forward</source>
        <translation>es]Setup call forward</translation>
    </message>
</context>
<context>
    <name>LoggingWidget</name>
    <message>
        <source>Loading...</source>
        <translation>es]Loading...</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>es]Stopping...</translation>
    </message>
</context>
<context>
    <name>LoginWidget</name>
    <message>
        <source>Setup credentials</source>
        <translation>es]Setup credentials</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>es]Username:</translation>
    </message>
    <message>
        <source>Enter username</source>
        <translation>es]Enter username</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>es]Password:</translation>
    </message>
    <message>
        <source>Enter password</source>
        <translation>es]Enter password</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>es]Login</translation>
    </message>
    <message>
        <source>Press to login</source>
        <translation>es]Press to login</translation>
    </message>
    <message>
        <source>Reset credentials</source>
        <translation>es]Reset credentials</translation>
    </message>
    <message>
        <source>Check to reset your login credentials</source>
        <translation>es]Check to reset your login credentials</translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning:&lt;/b&gt;&lt;br/&gt;This option will reset your current Softphone setup and you will be prompted to enter new credentials when the application restarts.</source>
        <translation>es]&lt;b&gt;Warning:&lt;/b&gt;&lt;br/&gt;This option will reset your current Softphone setup and you will be prompted to enter new credentials when the application restarts.</translation>
    </message>
</context>
<context>
    <name>LumadeskWindow</name>
    <message>
        <source>&amp;Open</source>
        <translation>es]&amp;Open</translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation>es]&amp;Settings</translation>
    </message>
    <message>
        <source>Export &amp;diagnostics data</source>
        <translation>es]Export &amp;diagnostics data</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>es]&amp;About</translation>
    </message>
    <message>
        <source>Simulate MWI</source>
        <translation>es]Simulate MWI</translation>
    </message>
    <message>
        <source>Simulate calls</source>
        <translation>es]Simulate calls</translation>
    </message>
    <message>
        <source>Do Not Disturb</source>
        <translation>es]Do Not Disturb</translation>
    </message>
    <message>
        <source>On</source>
        <translation>es]On</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>es]Off</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>es]&amp;Quit</translation>
    </message>
    <message>
        <source>%1 - First login</source>
        <translation>es]%1 - First login</translation>
    </message>
    <message>
        <source>Click to open settings</source>
        <translation>es]Click to open settings</translation>
    </message>
    <message>
        <source>%1 - Welcome back</source>
        <translation>es]%1 - Welcome back</translation>
    </message>
    <message>
        <source>Call failed</source>
        <translation>es]Call failed</translation>
    </message>
    <message>
        <source>Could not start your call</source>
        <translation>es]Could not start your call</translation>
    </message>
    <message>
        <source>You must be logged in to make calls</source>
        <translation>es]You must be logged in to make calls</translation>
    </message>
    <message>
        <source>Skype for Business disconnected</source>
        <translation>es]Skype for Business disconnected</translation>
    </message>
    <message>
        <source>Some features will not be available</source>
        <translation>es]Some features will not be available</translation>
    </message>
    <message>
        <source>%1 cannot communicate with Skype for Business</source>
        <translation>es]%1 cannot communicate with Skype for Business</translation>
    </message>
    <message>
        <source>Some features will not be available, please restart both %1 and Skype for Business. If the problem persists please reinstall Skype for Business.</source>
        <translation>es]Some features will not be available, please restart both %1 and Skype for Business. If the problem persists please reinstall Skype for Business.</translation>
    </message>
    <message>
        <source>Connection lost</source>
        <translation>es]Connection lost</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>es]Warning</translation>
    </message>
    <message>
        <source>Select destination folder</source>
        <translation>es]Select destination folder</translation>
    </message>
    <message>
        <source>About</source>
        <translation>es]About</translation>
    </message>
    <message>
        <source>&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;Version %2&lt;p&gt;Lorem ipsum...</source>
        <translation>es]&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;Version %2&lt;p&gt;Lorem ipsum...</translation>
    </message>
    <message>
        <source>The application is about to exit.</source>
        <translation>es]The application is about to exit.</translation>
    </message>
    <message>
        <source>You won't be able to receive calls while the application is closed.</source>
        <translation>es]You won't be able to receive calls while the application is closed.</translation>
    </message>
    <message>
        <source>Kestrane lumaDesk</source>
        <translation>es]Kestrane lumaDesk</translation>
    </message>
</context>
</TS>
