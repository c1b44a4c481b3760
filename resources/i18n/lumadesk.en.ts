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
    <name>CallsModel</name>
    <message>
        <source>Calling...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ringing...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Active</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>On hold</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Conference</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Conference on hold</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transferring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ErrorLogController</name>
    <message>
        <source>An update is required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid configuration</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Service temporarily unavailable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication error: service unavailable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication error: account disabled</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Wrong credentials. Please verify your username and password.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Internal Error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No connection to server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update is available</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not obtain MAC address of primary network interface</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>DNS query/configuration error</source>
        <translation type="unfinished"></translation>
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to start call</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Blind call transfer failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Assisted call transfer failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to activate queue monitoring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to deactivate queue monitoring</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to hang up the call</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to resume call</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to hold call</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to park call</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Conference failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Remove from Conference failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to start monitoring call</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to stop monitoring call</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to send call report</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to set speaker volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to get speaker volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to set speaker mute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to set current speaker</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to get current speaker</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to get list of available speakers</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to toggle state of speakers test</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to set microphone volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to get microphone volume</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to set microphone mute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to set current microphone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to get current microphone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to get list of available microphones</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to change audio devices loopback state</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to enable headset device. Check if Microsoft Lync or Plantronics Spokes are running</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Imported contacts from a CSV file</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Could not change or fetch DND/CFW features</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to delete all history</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>forbidden</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not found</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>operation timed out</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>callee currently unavailable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>callee is busy</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>service unavailable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>not enough bandwidth</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Today</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 days ago</source>
        <translation type="unfinished"></translation>
    </message>
    <message numerus="yes">
        <source>Imported %n contacts from a CSV file</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>Reverted</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Undo</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Seen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Date and Time</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Text</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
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
<context>
    <name>PhoneNumberResolver</name>
    <message>
        <source>Private number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Voicemail</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>My Call Pickup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Group Call Pickup</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
