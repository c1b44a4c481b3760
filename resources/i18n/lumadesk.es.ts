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
    <name>CallTransferWidget</name>
    <message>
        <source>Filter contacts by name or number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Transfer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Active calls (%1)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>All contacts (%1)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CallsListWidget</name>
    <message>
        <source>Call</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit contact</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create contact</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Search calls...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show dialpad</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>VM</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Call voicemail (new messages waiting)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Call voicemail</source>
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
    <message>
        <source>All calls</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Missed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Received</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Outgoing</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CallsModel</name>
    <message>
        <source>Calling...</source>
        <translation>es]Calling...</translation>
    </message>
    <message>
        <source>Ringing...</source>
        <translation>es]Ringing...</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>es]Connecting...</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>es]Active</translation>
    </message>
    <message>
        <source>On hold</source>
        <translation>es]On hold</translation>
    </message>
    <message>
        <source>Conference</source>
        <translation>es]Conference</translation>
    </message>
    <message>
        <source>Conference on hold</source>
        <translation>es]Conference on hold</translation>
    </message>
    <message>
        <source>Transferring</source>
        <translation>es]Transferring</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>es]Disconnected</translation>
    </message>
</context>
<context>
    <name>ContactEditorWidget</name>
    <message>
        <source>Click to choose picture:
 * Smaller than %L1MiB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>First name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Last name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Phone number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>E.g.: +123456789</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edit contact</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add contact</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Add</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select an image for the contact</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Images (*.jpg *.jpeg *.png)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Selected image file is too big.
Please select a file smaller than %L1MiB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to load selected file</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ContactsSearchWidget</name>
    <message>
        <source>Search contacts...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No contacts found</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ErrorLogController</name>
    <message>
        <source>An update is required</source>
        <translation>es]An update is required</translation>
    </message>
    <message>
        <source>Invalid configuration</source>
        <translation>es]Invalid configuration</translation>
    </message>
    <message>
        <source>Service temporarily unavailable</source>
        <translation>es]Service temporarily unavailable</translation>
    </message>
    <message>
        <source>Authentication error: service unavailable</source>
        <translation>es]Authentication error: service unavailable</translation>
    </message>
    <message>
        <source>Authentication error: account disabled</source>
        <translation>es]Authentication error: account disabled</translation>
    </message>
    <message>
        <source>Wrong credentials. Please verify your username and password.</source>
        <translation>es]Wrong credentials. Please verify your username and password.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>es]Authentication error</translation>
    </message>
    <message>
        <source>Internal Error</source>
        <translation>es]Internal Error</translation>
    </message>
    <message>
        <source>No connection to server</source>
        <translation>es]No connection to server</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>es]Unknown error</translation>
    </message>
    <message>
        <source>Update is available</source>
        <translation>es]Update is available</translation>
    </message>
    <message>
        <source>Could not obtain MAC address of primary network interface</source>
        <translation>es]Could not obtain MAC address of primary network interface</translation>
    </message>
    <message>
        <source>DNS query/configuration error</source>
        <translation>es]DNS query/configuration error</translation>
    </message>
    <message>
        <source>LOGIN_ERR_SERVICE_UNAVAILABLE</source>
        <translation>es]Service unavailable</translation>
    </message>
    <message>
        <source>LOGIN_ERR_INVALID_CREDENTIALS</source>
        <translation>es]Invalid credentials</translation>
    </message>
    <message>
        <source>OPERATOR_ERR_INVALID_CONFIG</source>
        <translation>es]Invalid operator configuration</translation>
    </message>
</context>
<context>
    <name>ErrorLogModel</name>
    <message>
        <source>Failed to answer call</source>
        <translation>es]Failed to answer call</translation>
    </message>
    <message>
        <source>Failed to start call</source>
        <translation>es]Failed to start call</translation>
    </message>
    <message>
        <source>Blind call transfer failed</source>
        <translation>es]Blind call transfer failed</translation>
    </message>
    <message>
        <source>Assisted call transfer failed</source>
        <translation>es]Assisted call transfer failed</translation>
    </message>
    <message>
        <source>Failed to activate queue monitoring</source>
        <translation>es]Failed to activate queue monitoring</translation>
    </message>
    <message>
        <source>Failed to deactivate queue monitoring</source>
        <translation>es]Failed to deactivate queue monitoring</translation>
    </message>
    <message>
        <source>Failed to hang up the call</source>
        <translation>es]Failed to hang up the call</translation>
    </message>
    <message>
        <source>Failed to resume call</source>
        <translation>es]Failed to resume call</translation>
    </message>
    <message>
        <source>Failed to hold call</source>
        <translation>es]Failed to hold call</translation>
    </message>
    <message>
        <source>Failed to park call</source>
        <translation>es]Failed to park call</translation>
    </message>
    <message>
        <source>Start Conference failed</source>
        <translation>es]Start Conference failed</translation>
    </message>
    <message>
        <source>Remove from Conference failed</source>
        <translation>es]Remove from Conference failed</translation>
    </message>
    <message>
        <source>Failed to start monitoring call</source>
        <translation>es]Failed to start monitoring call</translation>
    </message>
    <message>
        <source>Failed to stop monitoring call</source>
        <translation>es]Failed to stop monitoring call</translation>
    </message>
    <message>
        <source>Failed to send call report</source>
        <translation>es]Failed to send call report</translation>
    </message>
    <message>
        <source>Failed to set speaker volume</source>
        <translation>es]Failed to set speaker volume</translation>
    </message>
    <message>
        <source>Failed to get speaker volume</source>
        <translation>es]Failed to get speaker volume</translation>
    </message>
    <message>
        <source>Failed to set speaker mute</source>
        <translation>es]Failed to set speaker mute</translation>
    </message>
    <message>
        <source>Failed to set current speaker</source>
        <translation>es]Failed to set current speaker</translation>
    </message>
    <message>
        <source>Failed to get current speaker</source>
        <translation>es]Failed to get current speaker</translation>
    </message>
    <message>
        <source>Failed to get list of available speakers</source>
        <translation>es]Failed to get list of available speakers</translation>
    </message>
    <message>
        <source>Failed to toggle state of speakers test</source>
        <translation>es]Failed to toggle state of speakers test</translation>
    </message>
    <message>
        <source>Failed to set microphone volume</source>
        <translation>es]Failed to set microphone volume</translation>
    </message>
    <message>
        <source>Failed to get microphone volume</source>
        <translation>es]Failed to get microphone volume</translation>
    </message>
    <message>
        <source>Failed to set microphone mute</source>
        <translation>es]Failed to set microphone mute</translation>
    </message>
    <message>
        <source>Failed to set current microphone</source>
        <translation>es]Failed to set current microphone</translation>
    </message>
    <message>
        <source>Failed to get current microphone</source>
        <translation>es]Failed to get current microphone</translation>
    </message>
    <message>
        <source>Failed to get list of available microphones</source>
        <translation>es]Failed to get list of available microphones</translation>
    </message>
    <message>
        <source>Failed to change audio devices loopback state</source>
        <translation>es]Failed to change audio devices loopback state</translation>
    </message>
    <message>
        <source>Failed to enable headset device. Check if Microsoft Lync or Plantronics Spokes are running</source>
        <translation>es]Failed to enable headset device. Check if Microsoft Lync or Plantronics Spokes are running</translation>
    </message>
    <message>
        <source>Imported contacts from a CSV file</source>
        <translation>es]Imported contacts from a CSV file</translation>
    </message>
    <message>
        <source>Could not change or fetch DND/CFW features</source>
        <translation>es]Could not change or fetch DND/CFW features</translation>
    </message>
    <message>
        <source>Failed to delete all history</source>
        <translation>es]Failed to delete all history</translation>
    </message>
    <message>
        <source>forbidden</source>
        <translation>es]forbidden</translation>
    </message>
    <message>
        <source>not found</source>
        <translation>es]not found</translation>
    </message>
    <message>
        <source>operation timed out</source>
        <translation>es]operation timed out</translation>
    </message>
    <message>
        <source>callee currently unavailable</source>
        <translation>es]callee currently unavailable</translation>
    </message>
    <message>
        <source>callee is busy</source>
        <translation>es]callee is busy</translation>
    </message>
    <message>
        <source>service unavailable</source>
        <translation>es]service unavailable</translation>
    </message>
    <message>
        <source>not enough bandwidth</source>
        <translation>es]not enough bandwidth</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>es]Today</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>es]Yesterday</translation>
    </message>
    <message numerus="yes">
        <source>%n days ago</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Imported %n contacts from a CSV file</source>
        <translation>
            <numerusform>es]Imported %n contacts from a CSV file</numerusform>
            <numerusform>es]Imported %n contacts from a CSV file</numerusform>
        </translation>
    </message>
    <message>
        <source>Reverted</source>
        <translation>es]Reverted</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>es]Undo</translation>
    </message>
    <message>
        <source>Seen</source>
        <translation>es]Seen</translation>
    </message>
    <message>
        <source>New</source>
        <translation>es]New</translation>
    </message>
    <message>
        <source>Date and Time</source>
        <translation>es]Date and Time</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>es]Text</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>es]Status</translation>
    </message>
    <message>
        <source>error %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation type="unfinished"></translation>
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
        <source>cfw</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>s4b</source>
        <translation type="unfinished"></translation>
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
        <source>Sign in automatically</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check to sign in with these credentials whenever the application starts</source>
        <translation type="unfinished"></translation>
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
        <source>Reload stylesheets</source>
        <translation type="unfinished"></translation>
    </message>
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
        <source>Call not started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The number handed over holds control or direction characters, so it was not called. Check the number and call it from here.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The application is about to exit.</source>
        <translation>es]The application is about to exit.</translation>
    </message>
    <message>
        <source>You won't be able to receive calls while the application is closed.</source>
        <translation>es]You won't be able to receive calls while the application is closed.</translation>
    </message>
</context>
<context>
    <name>NumpadWidget</name>
    <message>
        <source>Dial number</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enter number</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PhoneNumberResolver</name>
    <message>
        <source>Private number</source>
        <translation>es]Private number</translation>
    </message>
    <message>
        <source>Voicemail</source>
        <translation>es]Voicemail</translation>
    </message>
    <message>
        <source>My Call Pickup</source>
        <translation>es]My Call Pickup</translation>
    </message>
    <message>
        <source>Group Call Pickup</source>
        <translation>es]Group Call Pickup</translation>
    </message>
</context>
<context>
    <name>SingleCallWidget</name>
    <message>
        <source>Answer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hold</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hang up</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Recall</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Answer call</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Toggle hold</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Toggle microphone mute</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>More options</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Hangup</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>call declined</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SingleCallWidgetPrivate</name>
    <message numerus="yes">
        <source>%n Missed call(s)</source>
        <translation type="unfinished">
            <numerusform></numerusform>
            <numerusform></numerusform>
        </translation>
    </message>
    <message>
        <source>&amp;Show Dialpad</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&amp;Transfer</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
