<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_PT">
<context>
    <name>AutoReconnectWidget</name>
    <message>
        <source>Network connection lost</source>
        <translation>pt]Network connection lost</translation>
    </message>
    <message>
        <source>No connection...</source>
        <translation>pt]No connection...</translation>
    </message>
    <message>
        <source>Reconnect now</source>
        <translation>pt]Reconnect now</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>pt]Reconnecting...</translation>
    </message>
</context>
<context>
    <name>ForwardNumberPicker</name>
    <message>
        <source>Search contacts</source>
        <translation>pt]Search contacts</translation>
    </message>
</context>
<context>
    <name>HeaderWidget</name>
    <message>
        <source>Close</source>
        <translation>pt]Close</translation>
    </message>
</context>
<context>
    <name>LoggedInWidget</name>
    <message>
        <source>Immediate</source>
        <translation>pt]Immediate</translation>
    </message>
    <message>
        <source>On no answer</source>
        <translation>pt]On no answer</translation>
    </message>
    <message>
        <source>On Busy</source>
        <translation>pt]On Busy</translation>
    </message>
    <message>
        <source>Contacts</source>
        <translation>pt]Contacts</translation>
    </message>
    <message>
        <source>Calls</source>
        <translation>pt]Calls</translation>
    </message>
    <message>
        <source>Error on Skype for Business integration.
Make sure Skype for Business is connected.</source>
        <translation>pt]Error on Skype for Business integration.
Make sure Skype for Business is connected.</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>pt]Log</translation>
    </message>
    <message>
        <source>DND: err</source>
        <translation>pt]DND: err</translation>
    </message>
    <message>
        <source>DND: on</source>
        <translation>pt]DND: on</translation>
    </message>
    <message>
        <source>DND: off</source>
        <translation>pt]DND: off</translation>
    </message>
    <message>
        <source>ACLI: %1</source>
        <translation>pt]ACLI: %1</translation>
    </message>
    <message>
        <source>PC</source>
        <translation>pt]PC</translation>
    </message>
    <message>
        <source>ACLI</source>
        <translation>pt]ACLI</translation>
    </message>
    <message>
        <source>+%1 (Fixed)</source>
        <translation>pt]+%1 (Fixed)</translation>
    </message>
    <message>
        <source>+%1 (Mobile)</source>
        <translation>pt]+%1 (Mobile)</translation>
    </message>
    <message>
        <source>+%1 (Company)</source>
        <translation>pt]+%1 (Company)</translation>
    </message>
    <message>
        <source>+%1 (Hunt Group)</source>
        <translation>pt]+%1 (Hunt Group)</translation>
    </message>
    <message>
        <source>Anonymous</source>
        <translation>pt]Anonymous</translation>
    </message>
    <message numerus="yes">
        <source>%n new message(s)</source>
        <translation>
            <numerusform>pt]%n new message(s)</numerusform>
            <numerusform>pt]%n new message(s)</numerusform>
        </translation>
    </message>
    <message>
        <source>no new messages</source>
        <translation>pt]no new messages</translation>
    </message>
    <message>
        <source>Error log (%1)</source>
        <translation>pt]Error log (%1)</translation>
    </message>
    <message>
        <source>Calls Forward</source>
        <translation>pt]Calls Forward</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>pt]Off</translation>
    </message>
    <message>
        <source>Voicemail (%1)</source>
        <translation>pt]Voicemail (%1)</translation>
    </message>
    <message>
        <source>Fixed (%1)</source>
        <translation>pt]Fixed (%1)</translation>
    </message>
    <message>
        <source>Mobile (%1)</source>
        <translation>pt]Mobile (%1)</translation>
    </message>
    <message>
        <source>Other...</source>
        <translation>pt]Other...</translation>
    </message>
    <message numerus="yes">
        <source>%1 (after %n second(s))</source>
        <translation>
            <numerusform>pt]%1 (after %n second(s))</numerusform>
            <numerusform>pt]%1 (after %n second(s))</numerusform>
        </translation>
    </message>
    <message>
        <source>Calls Forwarding:</source>
        <translation>pt]Calls Forwarding:</translation>
    </message>
    <message>
        <source>Setup call forward</source>
        <translation>pt]Setup call forward</translation>
    </message>
</context>
<context>
    <name>LoggingWidget</name>
    <message>
        <source>Loading...</source>
        <translation>pt]Loading...</translation>
    </message>
    <message>
        <source>Stopping...</source>
        <translation>pt]Stopping...</translation>
    </message>
</context>
<context>
    <name>LoginWidget</name>
    <message>
        <source>Setup credentials</source>
        <translation>pt]Setup credentials</translation>
    </message>
    <message>
        <source>Username:</source>
        <translation>pt]Username:</translation>
    </message>
    <message>
        <source>Enter username</source>
        <translation>pt]Enter username</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>pt]Password:</translation>
    </message>
    <message>
        <source>Enter password</source>
        <translation>pt]Enter password</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>pt]Login</translation>
    </message>
    <message>
        <source>Press to login</source>
        <translation>pt]Press to login</translation>
    </message>
    <message>
        <source>Reset credentials</source>
        <translation>pt]Reset credentials</translation>
    </message>
    <message>
        <source>Check to reset your login credentials</source>
        <translation>pt]Check to reset your login credentials</translation>
    </message>
    <message>
        <source>&lt;b&gt;Warning:&lt;/b&gt;&lt;br/&gt;This option will reset your current Softphone setup and you will be prompted to enter new credentials when the application restarts.</source>
        <translation>pt]&lt;b&gt;Warning:&lt;/b&gt;&lt;br/&gt;This option will reset your current Softphone setup and you will be prompted to enter new credentials when the application restarts.</translation>
    </message>
</context>
<context>
    <name>LumadeskWindow</name>
    <message>
        <source>&amp;Open</source>
        <translation>pt]&amp;Open</translation>
    </message>
    <message>
        <source>&amp;Settings</source>
        <translation>pt]&amp;Settings</translation>
    </message>
    <message>
        <source>Export &amp;diagnostics data</source>
        <translation>pt]Export &amp;diagnostics data</translation>
    </message>
    <message>
        <source>&amp;About</source>
        <translation>pt]&amp;About</translation>
    </message>
    <message>
        <source>Simulate MWI</source>
        <translation>pt]Simulate MWI</translation>
    </message>
    <message>
        <source>Simulate calls</source>
        <translation>pt]Simulate calls</translation>
    </message>
    <message>
        <source>Do Not Disturb</source>
        <translation>pt]Do Not Disturb</translation>
    </message>
    <message>
        <source>On</source>
        <translation>pt]On</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>pt]Off</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>pt]&amp;Quit</translation>
    </message>
    <message>
        <source>%1 - First login</source>
        <translation>pt]%1 - First login</translation>
    </message>
    <message>
        <source>Click to open settings</source>
        <translation>pt]Click to open settings</translation>
    </message>
    <message>
        <source>%1 - Welcome back</source>
        <translation>pt]%1 - Welcome back</translation>
    </message>
    <message>
        <source>Call failed</source>
        <translation>pt]Call failed</translation>
    </message>
    <message>
        <source>Could not start your call</source>
        <translation>pt]Could not start your call</translation>
    </message>
    <message>
        <source>You must be logged in to make calls</source>
        <translation>pt]You must be logged in to make calls</translation>
    </message>
    <message>
        <source>Skype for Business disconnected</source>
        <translation>pt]Skype for Business disconnected</translation>
    </message>
    <message>
        <source>Some features will not be available</source>
        <translation>pt]Some features will not be available</translation>
    </message>
    <message>
        <source>%1 cannot communicate with Skype for Business</source>
        <translation>pt]%1 cannot communicate with Skype for Business</translation>
    </message>
    <message>
        <source>Some features will not be available, please restart both %1 and Skype for Business. If the problem persists please reinstall Skype for Business.</source>
        <translation>pt]Some features will not be available, please restart both %1 and Skype for Business. If the problem persists please reinstall Skype for Business.</translation>
    </message>
    <message>
        <source>Connection lost</source>
        <translation>pt]Connection lost</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>pt]Warning</translation>
    </message>
    <message>
        <source>Select destination folder</source>
        <translation>pt]Select destination folder</translation>
    </message>
    <message>
        <source>About</source>
        <translation>pt]About</translation>
    </message>
    <message>
        <source>&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;Version %2&lt;p&gt;Lorem ipsum...</source>
        <translation>pt]&lt;b&gt;%1&lt;/b&gt;&lt;br/&gt;Version %2&lt;p&gt;Lorem ipsum...</translation>
    </message>
    <message>
        <source>The application is about to exit.</source>
        <translation>pt]The application is about to exit.</translation>
    </message>
    <message>
        <source>You won't be able to receive calls while the application is closed.</source>
        <translation>pt]You won't be able to receive calls while the application is closed.</translation>
    </message>
</context>
</TS>
