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
        <translation>pt]Calling...</translation>
    </message>
    <message>
        <source>Ringing...</source>
        <translation>pt]Ringing...</translation>
    </message>
    <message>
        <source>Connecting...</source>
        <translation>pt]Connecting...</translation>
    </message>
    <message>
        <source>Active</source>
        <translation>pt]Active</translation>
    </message>
    <message>
        <source>On hold</source>
        <translation>pt]On hold</translation>
    </message>
    <message>
        <source>Conference</source>
        <translation>pt]Conference</translation>
    </message>
    <message>
        <source>Conference on hold</source>
        <translation>pt]Conference on hold</translation>
    </message>
    <message>
        <source>Transferring</source>
        <translation>pt]Transferring</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>pt]Disconnected</translation>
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
        <translation>pt]An update is required</translation>
    </message>
    <message>
        <source>Invalid configuration</source>
        <translation>pt]Invalid configuration</translation>
    </message>
    <message>
        <source>Service temporarily unavailable</source>
        <translation>pt]Service temporarily unavailable</translation>
    </message>
    <message>
        <source>Authentication error: service unavailable</source>
        <translation>pt]Authentication error: service unavailable</translation>
    </message>
    <message>
        <source>Authentication error: account disabled</source>
        <translation>pt]Authentication error: account disabled</translation>
    </message>
    <message>
        <source>Wrong credentials. Please verify your username and password.</source>
        <translation>pt]Wrong credentials. Please verify your username and password.</translation>
    </message>
    <message>
        <source>Authentication error</source>
        <translation>pt]Authentication error</translation>
    </message>
    <message>
        <source>Internal Error</source>
        <translation>pt]Internal Error</translation>
    </message>
    <message>
        <source>No connection to server</source>
        <translation>pt]No connection to server</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>pt]Unknown error</translation>
    </message>
    <message>
        <source>Update is available</source>
        <translation>pt]Update is available</translation>
    </message>
    <message>
        <source>Could not obtain MAC address of primary network interface</source>
        <translation>pt]Could not obtain MAC address of primary network interface</translation>
    </message>
    <message>
        <source>DNS query/configuration error</source>
        <translation>pt]DNS query/configuration error</translation>
    </message>
    <message>
        <source>LOGIN_ERR_SERVICE_UNAVAILABLE</source>
        <translation>pt]Service unavailable</translation>
    </message>
    <message>
        <source>LOGIN_ERR_INVALID_CREDENTIALS</source>
        <translation>pt]Invalid credentials</translation>
    </message>
    <message>
        <source>OPERATOR_ERR_INVALID_CONFIG</source>
        <translation>pt]Invalid operator configuration</translation>
    </message>
</context>
<context>
    <name>ErrorLogModel</name>
    <message>
        <source>Failed to answer call</source>
        <translation>pt]Failed to answer call</translation>
    </message>
    <message>
        <source>Failed to start call</source>
        <translation>pt]Failed to start call</translation>
    </message>
    <message>
        <source>Blind call transfer failed</source>
        <translation>pt]Blind call transfer failed</translation>
    </message>
    <message>
        <source>Assisted call transfer failed</source>
        <translation>pt]Assisted call transfer failed</translation>
    </message>
    <message>
        <source>Failed to activate queue monitoring</source>
        <translation>pt]Failed to activate queue monitoring</translation>
    </message>
    <message>
        <source>Failed to deactivate queue monitoring</source>
        <translation>pt]Failed to deactivate queue monitoring</translation>
    </message>
    <message>
        <source>Failed to hang up the call</source>
        <translation>pt]Failed to hang up the call</translation>
    </message>
    <message>
        <source>Failed to resume call</source>
        <translation>pt]Failed to resume call</translation>
    </message>
    <message>
        <source>Failed to hold call</source>
        <translation>pt]Failed to hold call</translation>
    </message>
    <message>
        <source>Failed to park call</source>
        <translation>pt]Failed to park call</translation>
    </message>
    <message>
        <source>Start Conference failed</source>
        <translation>pt]Start Conference failed</translation>
    </message>
    <message>
        <source>Remove from Conference failed</source>
        <translation>pt]Remove from Conference failed</translation>
    </message>
    <message>
        <source>Failed to start monitoring call</source>
        <translation>pt]Failed to start monitoring call</translation>
    </message>
    <message>
        <source>Failed to stop monitoring call</source>
        <translation>pt]Failed to stop monitoring call</translation>
    </message>
    <message>
        <source>Failed to send call report</source>
        <translation>pt]Failed to send call report</translation>
    </message>
    <message>
        <source>Failed to set speaker volume</source>
        <translation>pt]Failed to set speaker volume</translation>
    </message>
    <message>
        <source>Failed to get speaker volume</source>
        <translation>pt]Failed to get speaker volume</translation>
    </message>
    <message>
        <source>Failed to set speaker mute</source>
        <translation>pt]Failed to set speaker mute</translation>
    </message>
    <message>
        <source>Failed to set current speaker</source>
        <translation>pt]Failed to set current speaker</translation>
    </message>
    <message>
        <source>Failed to get current speaker</source>
        <translation>pt]Failed to get current speaker</translation>
    </message>
    <message>
        <source>Failed to get list of available speakers</source>
        <translation>pt]Failed to get list of available speakers</translation>
    </message>
    <message>
        <source>Failed to toggle state of speakers test</source>
        <translation>pt]Failed to toggle state of speakers test</translation>
    </message>
    <message>
        <source>Failed to set microphone volume</source>
        <translation>pt]Failed to set microphone volume</translation>
    </message>
    <message>
        <source>Failed to get microphone volume</source>
        <translation>pt]Failed to get microphone volume</translation>
    </message>
    <message>
        <source>Failed to set microphone mute</source>
        <translation>pt]Failed to set microphone mute</translation>
    </message>
    <message>
        <source>Failed to set current microphone</source>
        <translation>pt]Failed to set current microphone</translation>
    </message>
    <message>
        <source>Failed to get current microphone</source>
        <translation>pt]Failed to get current microphone</translation>
    </message>
    <message>
        <source>Failed to get list of available microphones</source>
        <translation>pt]Failed to get list of available microphones</translation>
    </message>
    <message>
        <source>Failed to change audio devices loopback state</source>
        <translation>pt]Failed to change audio devices loopback state</translation>
    </message>
    <message>
        <source>Failed to enable headset device. Check if Microsoft Lync or Plantronics Spokes are running</source>
        <translation>pt]Failed to enable headset device. Check if Microsoft Lync or Plantronics Spokes are running</translation>
    </message>
    <message>
        <source>Imported contacts from a CSV file</source>
        <translation>pt]Imported contacts from a CSV file</translation>
    </message>
    <message>
        <source>Could not change or fetch DND/CFW features</source>
        <translation>pt]Could not change or fetch DND/CFW features</translation>
    </message>
    <message>
        <source>Failed to delete all history</source>
        <translation>pt]Failed to delete all history</translation>
    </message>
    <message>
        <source>forbidden</source>
        <translation>pt]forbidden</translation>
    </message>
    <message>
        <source>not found</source>
        <translation>pt]not found</translation>
    </message>
    <message>
        <source>operation timed out</source>
        <translation>pt]operation timed out</translation>
    </message>
    <message>
        <source>callee currently unavailable</source>
        <translation>pt]callee currently unavailable</translation>
    </message>
    <message>
        <source>callee is busy</source>
        <translation>pt]callee is busy</translation>
    </message>
    <message>
        <source>service unavailable</source>
        <translation>pt]service unavailable</translation>
    </message>
    <message>
        <source>not enough bandwidth</source>
        <translation>pt]not enough bandwidth</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>pt]Today</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>pt]Yesterday</translation>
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
            <numerusform>pt]Imported %n contacts from a CSV file</numerusform>
            <numerusform>pt]Imported %n contacts from a CSV file</numerusform>
        </translation>
    </message>
    <message>
        <source>Reverted</source>
        <translation>pt]Reverted</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>pt]Undo</translation>
    </message>
    <message>
        <source>Seen</source>
        <translation>pt]Seen</translation>
    </message>
    <message>
        <source>New</source>
        <translation>pt]New</translation>
    </message>
    <message>
        <source>Date and Time</source>
        <translation>pt]Date and Time</translation>
    </message>
    <message>
        <source>Text</source>
        <translation>pt]Text</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>pt]Status</translation>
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
        <source>Sign in automatically</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Check to sign in with these credentials whenever the application starts</source>
        <translation type="unfinished"></translation>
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
        <source>Reload stylesheets</source>
        <translation type="unfinished"></translation>
    </message>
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
        <source>Call not started</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The number handed over holds control or direction characters, so it was not called. Check the number and call it from here.</source>
        <translation type="unfinished"></translation>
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
        <translation>pt]Private number</translation>
    </message>
    <message>
        <source>Voicemail</source>
        <translation>pt]Voicemail</translation>
    </message>
    <message>
        <source>My Call Pickup</source>
        <translation>pt]My Call Pickup</translation>
    </message>
    <message>
        <source>Group Call Pickup</source>
        <translation>pt]Group Call Pickup</translation>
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
