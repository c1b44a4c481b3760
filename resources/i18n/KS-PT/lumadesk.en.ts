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
    <name>CallsModel</name>
    <message>
        <source>Calling...</source>
        <translation>Calling...</translation>
    </message>
    <message>
        <source>Ringing...</source>
        <translation>Ringing...</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>Active</translation>
    </message>
    <message>
        <source>On hold</source>
        <translation>On hold</translation>
    </message>
    <message>
        <source>Conference</source>
        <translation>Conference</translation>
    </message>
    <message>
        <source>Conference on hold</source>
        <translation>Conference on hold</translation>
    </message>
    <message>
        <source>Transferring</source>
        <translation>Transferring</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Disconnected</translation>
    </message>
</context>
<context>
    <name>ErrorLogController</name>
    <message>
        <source>An update is required</source>
        <translation>An update is required</translation>
    </message>
    <message>
        <source>Invalid configuration</source>
        <translation>Invalid configuration</translation>
    </message>
    <message>
        <source>Service temporarily unavailable</source>
        <translation>Service temporarily unavailable</translation>
    </message>
    <message>
        <source>Authentication error: service unavailable</source>
        <translation>Authentication error: service unavailable</translation>
    </message>
    <message>
        <source>Authentication error: account disabled</source>
        <translation>Authentication error: account disabled</translation>
    </message>
    <message>
        <source>Wrong credentials. Please verify your username and password.</source>
        <translation>Wrong credentials. Please verify your username and password.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>Authentication error</translation>
    </message>
    <message>
        <source>Internal Error</source>
        <translation>Internal Error</translation>
    </message>
    <message>
        <source>No connection to server</source>
        <translation>No connection to server</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>Update is available</source>
        <translation>Update is available</translation>
    </message>
    <message>
        <source>Could not obtain MAC address of primary network interface</source>
        <translation>Could not obtain MAC address of primary network interface</translation>
    </message>
    <message>
        <source>DNS query/configuration error</source>
        <translation>DNS query/configuration error</translation>
    </message>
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
<context>
    <name>ErrorLogModel</name>
    <message>
        <source>Failed to answer call</source>
        <translation>Failed to answer call</translation>
    </message>
    <message>
        <source>Failed to start call</source>
        <translation>Failed to start call</translation>
    </message>
    <message>
        <source>Blind call transfer failed</source>
        <translation>Blind call transfer failed</translation>
    </message>
    <message>
        <source>Assisted call transfer failed</source>
        <translation>Assisted call transfer failed</translation>
    </message>
    <message>
        <source>Failed to activate queue monitoring</source>
        <translation>Failed to activate queue monitoring</translation>
    </message>
    <message>
        <source>Failed to deactivate queue monitoring</source>
        <translation>Failed to deactivate queue monitoring</translation>
    </message>
    <message>
        <source>Failed to hang up the call</source>
        <translation>Failed to hang up the call</translation>
    </message>
    <message>
        <source>Failed to resume call</source>
        <translation>Failed to resume call</translation>
    </message>
    <message>
        <source>Failed to hold call</source>
        <translation>Failed to hold call</translation>
    </message>
    <message>
        <source>Failed to park call</source>
        <translation>Failed to park call</translation>
    </message>
    <message>
        <source>Start Conference failed</source>
        <translation>Start Conference failed</translation>
    </message>
    <message>
        <source>Remove from Conference failed</source>
        <translation>Remove from Conference failed</translation>
    </message>
    <message>
        <source>Failed to start monitoring call</source>
        <translation>Failed to start monitoring call</translation>
    </message>
    <message>
        <source>Failed to stop monitoring call</source>
        <translation>Failed to stop monitoring call</translation>
    </message>
    <message>
        <source>Failed to send call report</source>
        <translation>Failed to send call report</translation>
    </message>
    <message>
        <source>Failed to set speaker volume</source>
        <translation>Failed to set speaker volume</translation>
    </message>
    <message>
        <source>Failed to get speaker volume</source>
        <translation>Failed to get speaker volume</translation>
    </message>
    <message>
        <source>Failed to set speaker mute</source>
        <translation>Failed to set speaker mute</translation>
    </message>
    <message>
        <source>Failed to set current speaker</source>
        <translation>Failed to set current speaker</translation>
    </message>
    <message>
        <source>Failed to get current speaker</source>
        <translation>Failed to get current speaker</translation>
    </message>
    <message>
        <source>Failed to get list of available speakers</source>
        <translation>Failed to get list of available speakers</translation>
    </message>
    <message>
        <source>Failed to toggle state of speakers test</source>
        <translation>Failed to toggle state of speakers test</translation>
    </message>
    <message>
        <source>Failed to set microphone volume</source>
        <translation>Failed to set microphone volume</translation>
    </message>
    <message>
        <source>Failed to get microphone volume</source>
        <translation>Failed to get microphone volume</translation>
    </message>
    <message>
        <source>Failed to set microphone mute</source>
        <translation>Failed to set microphone mute</translation>
    </message>
    <message>
        <source>Failed to set current microphone</source>
        <translation>Failed to set current microphone</translation>
    </message>
    <message>
        <source>Failed to get current microphone</source>
        <translation>Failed to get current microphone</translation>
    </message>
    <message>
        <source>Failed to get list of available microphones</source>
        <translation>Failed to get list of available microphones</translation>
    </message>
    <message>
        <source>Failed to change audio devices loopback state</source>
        <translation>Failed to change audio devices loopback state</translation>
    </message>
    <message>
        <source>Failed to enable headset device. Check if Microsoft Lync or Plantronics Spokes are running</source>
        <translation>Failed to enable headset device. Check if Microsoft Lync or Plantronics Spokes are running</translation>
    </message>
    <message>
        <source>Imported contacts from a CSV file</source>
        <translation>Imported contacts from a CSV file</translation>
    </message>
    <message>
        <source>Could not change or fetch DND/CFW features</source>
        <translation>Could not change or fetch DND/CFW features</translation>
    </message>
    <message>
        <source>Failed to delete all history</source>
        <translation>Failed to delete all history</translation>
    </message>
    <message>
        <source>forbidden</source>
        <translation>forbidden</translation>
    </message>
    <message>
        <source>not found</source>
        <translation>not found</translation>
    </message>
    <message>
        <source>operation timed out</source>
        <translation>operation timed out</translation>
    </message>
    <message>
        <source>callee currently unavailable</source>
        <translation>callee currently unavailable</translation>
    </message>
    <message>
        <source>callee is busy</source>
        <translation>callee is busy</translation>
    </message>
    <message>
        <source>service unavailable</source>
        <translation>service unavailable</translation>
    </message>
    <message>
        <source>not enough bandwidth</source>
        <translation>not enough bandwidth</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Today</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Yesterday</translation>
    </message>
    <message>
        <source>%1 days ago</source>
        <translation>%1 days ago</translation>
    </message>
    <message numerus="yes">
        <source>Imported %n contacts from a CSV file</source>
        <translation>
            <numerusform>Imported %n contacts from a CSV file</numerusform>
            <numerusform>Imported %n contacts from a CSV file</numerusform>
        </translation>
    </message>
    <message>
        <source>Reverted</source>
        <translation>Reverted</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>Seen</source>
        <translation>Seen</translation>
    </message>
    <message>
        <source>New</source>
        <translation>New</translation>
    </message>
    <message>
        <source>Date and Time</source>
        <translation>Date and Time</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>Text</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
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
<context>
    <name>PhoneNumberResolver</name>
    <message>
        <source>Private number</source>
        <translation>Private number</translation>
    </message>
    <message>
        <source>Voicemail</source>
        <translation>Voicemail</translation>
    </message>
    <message>
        <source>My Call Pickup</source>
        <translation>My Call Pickup</translation>
    </message>
    <message>
        <source>Group Call Pickup</source>
        <translation>Group Call Pickup</translation>
    </message>
</context>
</TS>
