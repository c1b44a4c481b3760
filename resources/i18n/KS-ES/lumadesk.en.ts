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
    <name>CallsModel</name>
    <message>
        <source>Calling...</source>
        <translation>en]Calling...</translation>
    </message>
    <message>
        <source>Ringing...</source>
        <translation>en]Ringing...</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>en]Connecting...</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>en]Active</translation>
    </message>
    <message>
        <source>On hold</source>
        <translation>en]On hold</translation>
    </message>
    <message>
        <source>Conference</source>
        <translation>en]Conference</translation>
    </message>
    <message>
        <source>Conference on hold</source>
        <translation>en]Conference on hold</translation>
    </message>
    <message>
        <source>Transferring</source>
        <translation>en]Transferring</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>en]Disconnected</translation>
    </message>
</context>
<context>
    <name>ErrorLogController</name>
    <message>
        <source>An update is required</source>
        <translation>en]An update is required</translation>
    </message>
    <message>
        <source>Invalid configuration</source>
        <translation>en]Invalid configuration</translation>
    </message>
    <message>
        <source>Service temporarily unavailable</source>
        <translation>en]Service temporarily unavailable</translation>
    </message>
    <message>
        <source>Authentication error: service unavailable</source>
        <translation>en]Authentication error: service unavailable</translation>
    </message>
    <message>
        <source>Authentication error: account disabled</source>
        <translation>en]Authentication error: account disabled</translation>
    </message>
    <message>
        <source>Wrong credentials. Please verify your username and password.</source>
        <translation>en]Wrong credentials. Please verify your username and password.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>en]Authentication error</translation>
    </message>
    <message>
        <source>Internal Error</source>
        <translation>en]Internal Error</translation>
    </message>
    <message>
        <source>No connection to server</source>
        <translation>en]No connection to server</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>en]Unknown error</translation>
    </message>
    <message>
        <source>Update is available</source>
        <translation>en]Update is available</translation>
    </message>
    <message>
        <source>Could not obtain MAC address of primary network interface</source>
        <translation>en]Could not obtain MAC address of primary network interface</translation>
    </message>
    <message>
        <source>DNS query/configuration error</source>
        <translation>en]DNS query/configuration error</translation>
    </message>
    <message>
        <source>LOGIN_ERR_SERVICE_UNAVAILABLE</source>
        <translation>en]Service unavailable</translation>
    </message>
    <message>
        <source>LOGIN_ERR_INVALID_CREDENTIALS</source>
        <translation>en]Invalid credentials</translation>
    </message>
    <message>
        <source>OPERATOR_ERR_INVALID_CONFIG</source>
        <translation>en]Invalid operator configuration</translation>
    </message>
</context>
<context>
    <name>ErrorLogModel</name>
    <message>
        <source>Failed to answer call</source>
        <translation>en]Failed to answer call</translation>
    </message>
    <message>
        <source>Failed to start call</source>
        <translation>en]Failed to start call</translation>
    </message>
    <message>
        <source>Blind call transfer failed</source>
        <translation>en]Blind call transfer failed</translation>
    </message>
    <message>
        <source>Assisted call transfer failed</source>
        <translation>en]Assisted call transfer failed</translation>
    </message>
    <message>
        <source>Failed to activate queue monitoring</source>
        <translation>en]Failed to activate queue monitoring</translation>
    </message>
    <message>
        <source>Failed to deactivate queue monitoring</source>
        <translation>en]Failed to deactivate queue monitoring</translation>
    </message>
    <message>
        <source>Failed to hang up the call</source>
        <translation>en]Failed to hang up the call</translation>
    </message>
    <message>
        <source>Failed to resume call</source>
        <translation>en]Failed to resume call</translation>
    </message>
    <message>
        <source>Failed to hold call</source>
        <translation>en]Failed to hold call</translation>
    </message>
    <message>
        <source>Failed to park call</source>
        <translation>en]Failed to park call</translation>
    </message>
    <message>
        <source>Start Conference failed</source>
        <translation>en]Start Conference failed</translation>
    </message>
    <message>
        <source>Remove from Conference failed</source>
        <translation>en]Remove from Conference failed</translation>
    </message>
    <message>
        <source>Failed to start monitoring call</source>
        <translation>en]Failed to start monitoring call</translation>
    </message>
    <message>
        <source>Failed to stop monitoring call</source>
        <translation>en]Failed to stop monitoring call</translation>
    </message>
    <message>
        <source>Failed to send call report</source>
        <translation>en]Failed to send call report</translation>
    </message>
    <message>
        <source>Failed to set speaker volume</source>
        <translation>en]Failed to set speaker volume</translation>
    </message>
    <message>
        <source>Failed to get speaker volume</source>
        <translation>en]Failed to get speaker volume</translation>
    </message>
    <message>
        <source>Failed to set speaker mute</source>
        <translation>en]Failed to set speaker mute</translation>
    </message>
    <message>
        <source>Failed to set current speaker</source>
        <translation>en]Failed to set current speaker</translation>
    </message>
    <message>
        <source>Failed to get current speaker</source>
        <translation>en]Failed to get current speaker</translation>
    </message>
    <message>
        <source>Failed to get list of available speakers</source>
        <translation>en]Failed to get list of available speakers</translation>
    </message>
    <message>
        <source>Failed to toggle state of speakers test</source>
        <translation>en]Failed to toggle state of speakers test</translation>
    </message>
    <message>
        <source>Failed to set microphone volume</source>
        <translation>en]Failed to set microphone volume</translation>
    </message>
    <message>
        <source>Failed to get microphone volume</source>
        <translation>en]Failed to get microphone volume</translation>
    </message>
    <message>
        <source>Failed to set microphone mute</source>
        <translation>en]Failed to set microphone mute</translation>
    </message>
    <message>
        <source>Failed to set current microphone</source>
        <translation>en]Failed to set current microphone</translation>
    </message>
    <message>
        <source>Failed to get current microphone</source>
        <translation>en]Failed to get current microphone</translation>
    </message>
    <message>
        <source>Failed to get list of available microphones</source>
        <translation>en]Failed to get list of available microphones</translation>
    </message>
    <message>
        <source>Failed to change audio devices loopback state</source>
        <translation>en]Failed to change audio devices loopback state</translation>
    </message>
    <message>
        <source>Failed to enable headset device. Check if Microsoft Lync or Plantronics Spokes are running</source>
        <translation>en]Failed to enable headset device. Check if Microsoft Lync or Plantronics Spokes are running</translation>
    </message>
    <message>
        <source>Imported contacts from a CSV file</source>
        <translation>en]Imported contacts from a CSV file</translation>
    </message>
    <message>
        <source>Could not change or fetch DND/CFW features</source>
        <translation>en]Could not change or fetch DND/CFW features</translation>
    </message>
    <message>
        <source>Failed to delete all history</source>
        <translation>en]Failed to delete all history</translation>
    </message>
    <message>
        <source>forbidden</source>
        <translation>en]forbidden</translation>
    </message>
    <message>
        <source>not found</source>
        <translation>en]not found</translation>
    </message>
    <message>
        <source>operation timed out</source>
        <translation>en]operation timed out</translation>
    </message>
    <message>
        <source>callee currently unavailable</source>
        <translation>en]callee currently unavailable</translation>
    </message>
    <message>
        <source>callee is busy</source>
        <translation>en]callee is busy</translation>
    </message>
    <message>
        <source>service unavailable</source>
        <translation>en]service unavailable</translation>
    </message>
    <message>
        <source>not enough bandwidth</source>
        <translation>en]not enough bandwidth</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>en]Today</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>en]Yesterday</translation>
    </message>
    <message>
        <source>%1 days ago</source>
        <translation>en]%1 days ago</translation>
    </message>
    <message numerus="yes">
        <source>Imported %n contacts from a CSV file</source>
        <translation>
            <numerusform>en]Imported %n contacts from a CSV file</numerusform>
            <numerusform>en]Imported %n contacts from a CSV file</numerusform>
        </translation>
    </message>
    <message>
        <source>Reverted</source>
        <translation>en]Reverted</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>en]Undo</translation>
    </message>
    <message>
        <source>Seen</source>
        <translation>en]Seen</translation>
    </message>
    <message>
        <source>New</source>
        <translation>en]New</translation>
    </message>
    <message>
        <source>Date and Time</source>
        <translation>en]Date and Time</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>en]Text</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>en]Status</translation>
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
<context>
    <name>PhoneNumberResolver</name>
    <message>
        <source>Private number</source>
        <translation>en]Private number</translation>
    </message>
    <message>
        <source>Voicemail</source>
        <translation>en]Voicemail</translation>
    </message>
    <message>
        <source>My Call Pickup</source>
        <translation>en]My Call Pickup</translation>
    </message>
    <message>
        <source>Group Call Pickup</source>
        <translation>en]Group Call Pickup</translation>
    </message>
</context>
</TS>
