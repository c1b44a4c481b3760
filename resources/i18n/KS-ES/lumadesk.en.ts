<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_GB">
<context>
    <name>AutoReconnectWidget</name>
    <message>
        <source>Network connection lost</source>
        <translation>en]Network connection lost</translation>
    </message>
    <message>
        <source>No connection...</source>
        <translation>en]No connection...</translation>
    </message>
    <message>
        <source>Reconnect now</source>
        <translation>en]Reconnect now</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>en]Reconnecting...</translation>
    </message>
</context>
<context>
    <name>ForwardNumberPicker</name>
    <message>
        <source>Search contacts</source>
        <translation>en]Search contacts</translation>
    </message>
</context>
<context>
    <name>HeaderWidget</name>
    <message>
        <source>Close</source>
        <translation>en]Close</translation>
    </message>
</context>
<context>
    <name>LoggedInWidget</name>
    <message>
        <source>Immediate</source>
        <translation>en]Immediate</translation>
    </message>
    <message>
        <source>On no answer</source>
        <translation>en]On no answer</translation>
    </message>
    <message>
        <source>On Busy</source>
        <translation>en]On Busy</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>en]Contacts</translation>
    </message>
    <message>
        <source>Calls</source>
        <translation>en]Calls</translation>
    </message>
    <message>
        <source>Error on Skype for Business integration.
Make sure Skype for Business is connected.</source>
        <translation>en]Error on Skype for Business integration.
Make sure Skype for Business is connected.</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>en]Log</translation>
    </message>
    <message>
        <source>DND: err</source>
        <translation>en]DND: err</translation>
    </message>
    <message>
        <source>DND: on</source>
        <translation>en]DND: on</translation>
    </message>
    <message>
        <source>DND: off</source>
        <translation>en]DND: off</translation>
    </message>
    <message>
        <source>ACLI: %1</source>
        <translation>en]ACLI: %1</translation>
    </message>
    <message>
        <source>PC</source>
        <translation>en]PC</translation>
    </message>
    <message>
        <source>ACLI</source>
        <translation>en]ACLI</translation>
    </message>
    <message>
        <source>+%1 (Fixed)</source>
        <translation>en]+%1 (Fixed)</translation>
    </message>
    <message>
        <source>+%1 (Mobile)</source>
        <translation>en]+%1 (Mobile)</translation>
    </message>
    <message>
        <source>+%1 (Company)</source>
        <translation>en]+%1 (Company)</translation>
    </message>
    <message>
        <source>+%1 (Hunt Group)</source>
        <translation>en]+%1 (Hunt Group)</translation>
    </message>
    <message>
        <source>Anonymous</source>
        <translation>en]Anonymous</translation>
    </message>
    <message numerus="yes">
        <source>%n new message(s)</source>
        <translation>
            <numerusform>en]%n new message(s)</numerusform>
            <numerusform>en]%n new message(s)</numerusform>
        </translation>
    </message>
    <message>
        <source>no new messages</source>
        <translation>en]no new messages</translation>
    </message>
    <message>
        <source>Error log (%1)</source>
        <translation>en]Error log (%1)</translation>
    </message>
    <message>
        <source>Calls Forward</source>
        <translation>en]Calls Forward</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>en]Off</translation>
    </message>
    <message>
        <source>Voicemail (%1)</source>
        <translation>en]Voicemail (%1)</translation>
    </message>
    <message>
        <source>Fixed (%1)</source>
        <translation>en]Fixed (%1)</translation>
    </message>
    <message>
        <source>Mobile (%1)</source>
        <translation>en]Mobile (%1)</translation>
    </message>
    <message>
        <source>Other...</source>
        <translation>en]Other...</translation>
    </message>
    <message numerus="yes">
        <source>%1 (after %n second(s))</source>
        <translation>
            <numerusform>en]%1 (after %n second(s))</numerusform>
            <numerusform>en]%1 (after %n second(s))</numerusform>
        </translation>
    </message>
    <message>
        <source>Calls Forwarding:</source>
        <translation>en]Calls Forwarding:</translation>
    </message>
    <message>
        <source>Setup call forward</source>
        <translation>en]Setup call forward</translation>
    </message>
</context>
<context>
    <name>LoggingWidget</name>
    <message>
        <source>Loading...</source>
        <translation>en]Loading...</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>en]Stopping...</translation>
    </message>
</context>
<context>
    <name>LoginWidget</name>
    <message>
        <source>Setup credentials</source>
        <translation>en]Setup credentials</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>en]Username:</translation>
    </message>
    <message>
        <source>Enter username</source>
        <translation>en]Enter username</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>en]Password:</translation>
    </message>
    <message>
        <source>Enter password</source>
        <translation>en]Enter password</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>en]Login</translation>
    </message>
    <message>
        <source>Press to login</source>
        <translation>en]Press to login</translation>
    </message>
    <message>
        <source>Reset credentials</source>
        <translation>en]Reset credentials</translation>
    </message>
    <message>
        <source>Check to reset your login credentials</source>
        <translation>en]Check to reset your login credentials</translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning:&lt;/b&gt;&lt;br/&gt;This option will reset your current Softphone setup and you will be prompted to enter new credentials when the application restarts.</source>
        <translation>en]&lt;b&gt;Warning:&lt;/b&gt;&lt;br/&gt;This option will reset your current Softphone setup and you will be prompted to enter new credentials when the application restarts.</translation>
    </message>
</context>
<context>
    <name>LumadeskWindow</name>
    <message>
        <source>&amp;Open</source>
        <translation>en]&amp;Open</translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation>en]&amp;Settings</translation>
    </message>
    <message>
        <source>Export &amp;diagnostics data</source>
        <translation>en]Export &amp;diagnostics data</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>en]&amp;About</translation>
    </message>
    <message>
        <source>Simulate MWI</source>
        <translation>en]Simulate MWI</translation>
    </message>
    <message>
        <source>Simulate calls</source>
        <translation>en]Simulate calls</translation>
    </message>
    <message>
        <source>Do Not Disturb</source>
        <translation>en]Do Not Disturb</translation>
    </message>
    <message>
        <source>On</source>
        <translation>en]On</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>en]Off</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>en]&amp;Quit</translation>
    </message>
    <message>
        <source>%1 - First login</source>
        <translation>en]%1 - First login</translation>
    </message>
    <message>
        <source>Click to open settings</source>
        <translation>en]Click to open settings</translation>
    </message>
    <message>
        <source>%1 - Welcome back</source>
        <translation>en]%1 - Welcome back</translation>
    </message>
    <message>
        <source>Call failed</source>
        <translation>en]Call failed</translation>
    </message>
    <message>
        <source>Could not start your call</source>
        <translation>en]Could not start your call</translation>
    </message>
    <message>
        <source>You must be logged in to make calls</source>
        <translation>en]You must be logged in to make calls</translation>
    </message>
    <message>
        <source>Skype for Business disconnected</source>
        <translation>en]Skype for Business disconnected</translation>
    </message>
    <message>
        <source>Some features will not be available</source>
        <translation>en]Some features will not be available</translation>
    </message>
    <message>
        <source>%1 cannot communicate with Skype for Business</source>
        <translation>en]%1 cannot communicate with Skype for Business</translation>
    </message>
    <message>
        <source>Some features will not be available, please restart both %1 and Skype for Business. If the problem persists please reinstall Skype for Business.</source>
        <translation>en]Some features will not be available, please restart both %1 and Skype for Business. If the problem persists please reinstall Skype for Business.</translation>
    </message>
    <message>
        <source>Connection lost</source>
        <translation>en]Connection lost</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>en]Warning</translation>
    </message>
    <message>
        <source>Select destination folder</source>
        <translation>en]Select destination folder</translation>
    </message>
    <message>
        <source>About</source>
        <translation>en]About</translation>
    </message>
    <message>
        <source>&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;Version %2&lt;p&gt;Lorem ipsum...</source>
        <translation>en]&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;Version %2&lt;p&gt;Lorem ipsum...</translation>
    </message>
    <message>
        <source>The application is about to exit.</source>
        <translation>en]The application is about to exit.</translation>
    </message>
    <message>
        <source>You won't be able to receive calls while the application is closed.</source>
        <translation>en]You won't be able to receive calls while the application is closed.</translation>
    </message>
    <message>
        <source>Kestrane lumaDesk</source>
        <translation>en]Kestrane lumaDesk</translation>
    </message>
</context>
</TS>
