// The language-file template's rows. Each default is the text the program shows for its key when
// no language file gives one; rows that name addresses or the maker's notice take the
// installation texts below.
#include "common/shared/branding/LanguageTemplate.h"

namespace {

// The installation's own addresses and notice, in one place so an installation can change them.
constexpr char kMakerWebAddress[] = "https://www.korvanta.example/";
// This is the visible half of a pair. About.lblLink9 and FirstStart.lblLink10 show this label, and
// the row after each, with the same key plus ".lnk", holds kMakerWebAddress. Label and address are
// separate constants and nothing compares them, so a change of host has to be made in both, or the
// link shows one site and holds another.
constexpr char kMakerHomePageLabel[] = "www.korvanta.example";
// Nine rows, from Help.General to Help.ManageTemplate, take this one value, so by default each
// help key leads to the same page. The keys stay separate so that a language file can give a
// single topic, say Help.NewMMS, a page of its own while the others keep the default. A change
// here moves all nine defaults at once. The Help link in the About dialog is not among them: it
// takes the second help address.
constexpr char kOnlineHelpAddress[] = "https://help.korvanta.example/zu/4.1/help/en/";
// Two link rows take this value: About.lblLink10.lnk, whose visible text is the label below, and
// UsageReminder.lblLink1.lnk, whose visible text is "Click here". In the second case the address
// does not show in the sentence, so a change made here has to be checked in the row data and not
// by looking at the dialog text. The Help.* rows do not follow this constant.
constexpr char kSecondHelpAddress[] = "https://www.korvanta.example/help/";
// Only About.lblLink10 uses this label. It has to name the same place as kSecondHelpAddress, which
// the following row holds as the link target. The label is display text without a scheme, so it
// cannot stand in for the address in a ".lnk" row.
constexpr char kSecondHelpLabel[] = "www.korvanta.example/help";
// Only Prepaid.txtWebAddress takes this value. That row stands in the options group just before
// the "Refill online at" label, and it holds a bare address and no sentence. The two low-balance
// questions, Prepaid.txtNotEnoughBalance and Prepaid.txtLowBalance, offer to buy messages online
// but do not contain the address, so a change here leaves their wording as it is.
constexpr char kRefillAddress[] = "https://www.korvanta.example/refill/";
// About.lblInfo3 shows this as one complete text, unlike the addresses, which come as label and
// target. The maker's name is part of the sentence and is not built from another constant. The
// default of MsgWnd.lblLogo.ToolTip also spells the name out in its own row, so a change of name
// has to be made there as well as here.
constexpr char kLegalNotice[] = "Korvanta messaging client. All rights reserved.";

// Each pair ties a descriptive name to one of the constants above. The names are not keys of the
// text table: "refill address" is listed here, while the row that shows it has the key
// Prepaid.txtWebAddress. Both tables point at the same character array, so editing kRefillAddress
// changes this pair and that row together. A new constant used only in kRows would work there but
// would not be listed, so it needs a pair here too. The arrays have static storage, which lets a
// constexpr table hold their addresses.
constexpr InstallationText kInstallationTexts[] = {
    {"maker web address", kMakerWebAddress},
    {"maker home page label", kMakerHomePageLabel},
    {"online help address", kOnlineHelpAddress},
    {"second help address", kSecondHelpAddress},
    {"second help label", kSecondHelpLabel},
    {"refill address", kRefillAddress},
    {"legal notice", kLegalNotice},
};

// Builds a title row. A non-null section is what marks it, and key and defaultText are null, so a
// reader must test section before it touches the other two. Section("About dialog") gives {"About
// dialog", null, null, "", ""}. A title covers the rows after it up to the next title, and nothing
// closes a group. Rows before the first title, such as Company.txtWebAddress, belong to no group.
// Moving an entry across a title therefore changes the group it is written under.
constexpr LanguageTemplateRow Section(const char* title) {
  return {title, nullptr, nullptr, "", ""};
}
// Builds a text row, marked by its null section. Neither argument is checked. An empty default is
// a normal value: About.lblInfo6 keeps its key with no text, whereas an empty key makes the row
// write nothing. Keys may repeat, and the defaults may then differ: Message.txtSMSFailed first has
// "Error. Please resend the message" and later "Error, please resend this message". Code that
// searches by key therefore gets a result that depends on which match it takes, so reordering rows
// can change a text.
constexpr LanguageTemplateRow Entry(const char* key, const char* defaultText) {
  // The values are matched to the struct by position, and all five fields are const char*, so
  // reordering the fields in the header would still compile while putting keys and texts in the
  // wrong places. The last two are empty strings and not null, so a writer can test the first
  // character of comment without a null check. As every row in the table comes from Section or
  // Entry, comment is empty throughout, and the comment line of an entry shows its default. A row
  // with its own comment needs a different initialiser.
  return {nullptr, key, defaultText, "", ""};
}

// Rows marked "our choice" have no default given by the texts' call sites.
constexpr LanguageTemplateRow kRows[] =
    {
        Entry("Company.txtWebAddress", kMakerWebAddress),
        Entry("Help.General", kOnlineHelpAddress),
        Entry("Help.NewSMS", kOnlineHelpAddress),
        Entry("Help.SMSOptions", kOnlineHelpAddress),
        Entry("Help.MessageOptions", kOnlineHelpAddress),
        Entry("Help.MessageStatus", kOnlineHelpAddress),
        Entry("Help.SentSMS", kOnlineHelpAddress),
        Entry("Help.NewMMS", kOnlineHelpAddress),
        Entry("Help.SentMMS", kOnlineHelpAddress),
        Entry("Help.ManageTemplate", kOnlineHelpAddress),
        Entry("SMSNotif.lblReminder", "SMS Reminders"),
        Entry("SMSNotif.lblReminderActivation", "Activate the SMS reminder functionality"),
        Entry("SMSNotif.lblReminderDefault", "Send SMS reminders by default"),  // our choice
        Entry("Message.txtReminderActivationWarning",
              "Please note that the SMS reminder functionality may conflict with synchronisation "
              "software,<newline>causing synchronisation to cease to work. If you have "
              "synchronisation software installed and<newline>encounter problems with "
              "synchronisation, please deactivate the SMS reminder functionality."),
        Entry("PropSheet.txtOptionsTabName", "Options"),
        Entry("PropSheet.lblAccounts", "Account"),
        Entry("PropSheet.txtGeneralTabName", "General"),
        Entry("Options.MMS.pageTitle", "MMS"),
        Entry("PropSheet.txtSMSTabName", "SMS"),
        Entry("PropSheet.txtSchedulingTabName", "Scheduling"),
        Entry("SMSOptions.Alert.txtDialogName", "Alerts"),
        Entry("SMSOptions.Debug.txtDialogName", "Debug"),
        Entry("AccOptions.lblOriginator", "Originator:"),        // our choice
        Entry("AccOptions.cmdRegister", "Register..."),          // our choice
        Entry("AccOptions.lblEmailAddress", "E-mail address:"),  // our choice
        Entry("PropSheet.lblAccountBalance", "Your current account balance is: <count> messages."),
        Entry("Message.txtSMSFailed", "Error. Please resend the message"),
        Entry("ErrorHandler.InvalidSender",
              "Your originator cellular phone number is not recognized by the system"),
        Entry("ErrorHandler.BalanceInsufficient", "Your balance is too low to send the message"),
        Entry("Main.txtApplicationName", "<appname>"),
        Entry("Main.txtGeneralError", "<appname> Error"),
        Entry("Main.txtInformation", "<appname> Information"),
        Entry("Message.txtCriticalError", "A critical error has occurred."),
        Entry("Message.txtError", "<appname> Error"),
        Entry("MessageOption.txtScheduledMsgInvalidDateTime",
              "The selected date and time is not valid, Please change the selection!"),
        Entry("Message.txtUnkRecipError",
              "One or more recipients could not be recognised."),  // our choice
        Entry("MAPI.Message.txtDeleteError", "Could not delete the SMS message."),
        Entry("MAPI.Message.txtSMSScheduledReminder",
              "To view, change or delete the SMS reminder, please open the corresponding item in "
              "the Calendar."),
        Entry("Prepaid.txtNotEnoughBalance",
              "You have only <count> messages left, which is not enough to send this "
              "message.<newline><newline>Would you like to buy more messages online?"),
        Entry("Prepaid.txtLowBalance",
              "You have only <count> messages left.<newline>Would you like to buy more messages "
              "online?"),
        Section("About dialog"),
        Entry("About.txtDialogName", "About <appname>"),
        Entry("About.cmdOK", "OK"),
        Entry("About.lblVersion", "Version: <version>"),
        Entry("About.lblInfo3", kLegalNotice),
        Entry("About.lblInfo4", "Home Page:"),
        Entry("About.lblInfo5", "Help:"),
        Entry("About.lblInfo6", ""),
        Entry("About.lblInfo7", ""),
        Entry("About.lblInfo7", ""),
        Entry("About.lblLink9", kMakerHomePageLabel),
        Entry("About.lblLink9.lnk", kMakerWebAddress),
        Entry("About.lblLink10", kSecondHelpLabel),
        Entry("About.lblLink10.lnk", kSecondHelpAddress),
        Entry("About.lblLink11", ""),
        Entry("About.lblLink11.lnk", ""),
        Entry("About.lblLink12", ""),
        Entry("About.lblLink12.lnk", ""),
        Entry("About.lblBullet13", ""),
        Entry("About.lblBullet14", ""),
        Entry("About.lblBullet15", ""),
        Section("First Start dialog"),
        Entry("FirstStart.txtDialogName", "<appname>"),
        Entry("FirstStart.cmdNext", "Next->"),
        Entry("FirstStart.lblTitle", "Welcome to <appname>"),
        Entry("FirstStart.lblInfo2",
              "With <appname> you can send SMS and MMS messages to mobile phones. You can:"),
        Entry("FirstStart.lblInfo3", ""),
        Entry("FirstStart.lblInfo4", ""),
        Entry("FirstStart.lblInfo5", "Click Next to start a setup guide"),
        Entry("FirstStart.lblInfo6", ""),
        Entry("FirstStart.lblInfo7", ""),
        Entry("FirstStart.lblInfo8", ""),
        Entry("FirstStart.lblLink9", ""),
        Entry("FirstStart.lblLink9.lnk", ""),
        Entry("FirstStart.lblLink10", kMakerHomePageLabel),
        Entry("FirstStart.lblLink10.lnk", kMakerWebAddress),
        Entry("FirstStart.lblLink11", ""),
        Entry("FirstStart.lblLink11.lnk", ""),
        Entry("FirstStart.lblLink12", ""),
        Entry("FirstStart.lblLink12.lnk", ""),
        Entry("FirstStart.lblBullet13", "Create simple and advanced multimedia messages"),
        Entry("FirstStart.lblBullet14", "Add images, sounds and videos"),
        Entry("FirstStart.lblBullet15", "Use contacts from addressbook (remembers last used)"),
        Entry("FirstStart.btnCancel", "Cancel"),
        Entry("FirstStart.cmdNext", "Next->"),
        Section("Usage Reminder dialog"),
        Entry("UsageReminder.txtDialogName", "<appname>"),
        Entry("UsageReminder.lblTitle", "Forgotten that you can send messages to mobile phones?"),
        Entry("UsageReminder.lblInfo1",
              "Remember that you have <appname> installed. With this you can:"),
        Entry("UsageReminder.lblInfoBullet2", "Send mobile messages to your Address Book contacts"),
        Entry("UsageReminder.lblInfoBullet3", "Schedule messages to be sent at a later time."),
        Entry("UsageReminder.lblBeforeLink1", "and more."),
        Entry("UsageReminder.lblLink1", "Click here"),
        Entry("UsageReminder.lblLink1.lnk", kSecondHelpAddress),
        Entry("UsageReminder.lblAfterLink1", "to read more!"),
        Entry("UsageReminder.lblRegister",
              "You need to register your mobile phone number and open an account before you can "
              "send a message."),
        Entry("UsageReminder.lblDontshow", "Do not show me again"),
        Entry("UsageReminder.btnYes", "Yes"),  // our choice
        Entry("UsageReminder.btnNo", "No"),    // our choice
        Section("Texts inside Outlook"),
        Entry("Main.tlbSMS", "SMS"),                                          // our choice
        Entry("Main.cmdNewSMS", "New SMS"),                                   // our choice
        Entry("MessageFolder.btntoolTipNewSMS", "Create a new SMS message"),  // our choice
        Entry("Main.cmdNewMMS", "New MMS"),                                   // our choice
        Entry("MessageFolder.btntoolTipNewMMS", "Create a new MMS message"),  // our choice
        Entry("MainMenu.txtSMSOptions", "Options..."),
        Entry("MainMenu.txtSMSOptionsTooltip", "Options of <appname>"),  // our choice
        Entry("MsgWnd.lblNotificationOpt", "Notification Options"),      // our choice
        Entry("AppointmentWnd.btnReminderOn", "SMS Reminder On"),        // our choice
        Entry("AppointmentWnd.btnReminderOff", "SMS Reminder Off"),      // our choice
        Entry("", ""),                                                   // writes nothing
        Entry("Main.txtOutboxForSMS", "SMS/MMS Outbox"),
        Entry("Main.txtSentSMS", "Sent SMS/MMS"),
        Section("Options dialog"),
        Entry("PropSheet.AddressBook.lblAddressBook", "Addressbook"),
        Entry("PropSheet.AddressBook.lblViewerToUse", "Viewer to use"),
        Entry("PropSheet.AddressBook.lblViewer.Outlook", "Standard Outlook"),
        Entry("PropSheet.AddressBook.lblViewer.Kr", "Extended Outlook"),
        Entry("General.txtRestartOutlook",
              "Please restart Outlook for the changes to take effect."),
        Entry("PropSheet.lblRegionalSettings", "Regional Settings"),  // our choice
        Entry("PropSheet.lblNotifications", "Notifications"),
        Entry("PropSheet.lblNotificationNumber", "Notification mobile number:"),
        Entry("PropSheet.lblDefaultHomeCountry", "Default home country:"),  // our choice
        Entry("SMSOptions.Account.labelGeneral", "General"),
        Entry("SMSOptions.Account.labelDefaultOrigin", "Default originator"),
        Entry("SMSOptions.Account.btnOpenAccount", "Register Account..."),
        Entry("SMSOptions.Account.labelReplyEmail", "Reply e-mail address"),
        Entry("Prepaid.txtWebAddress", kRefillAddress),
        Entry("SMSOptions.Account.labelRefill", "Refill online at"),
        Entry("SMSOptions.Account.labelAlert", "Alert me when balance is below"),
        Entry("SMSOptions.Account.changeEmailButtonCaption", "Change e-mail"),
        Entry("SMSOptions.Account.comboAddReplyToMobile", "(Reply To Mobile)"),
        Entry("SMSOptions.Account.comboAddReplyToInbox", "(Reply To Inbox)"),
        Entry("SMSOptions.Account.comboAddNoReply", "(No Reply)"),
        Entry("SMSOptions.Account.comboRememberLastUsed", "Remember Last Used"),
        Entry("SMSOptions.Account.labelPrepaidBalance", "Your prepaid balance is <count> messages"),
        Entry("SMSOptions.Account.LabelReplySettings", "Reply settings"),
        Entry("SMSOptions.Account.labelPrepaidSettings", "Prepaid Settings"),
        Entry("Options.MMS.labelSectionMaxMessageSize", "Maximum Message Size"),
        Entry("NewMMSDlg.labelKB", "KB"),
        Entry("Options.MMS.labelSectionImageQuality", "Default Image Quality"),
        Entry("Options.MMS.labelQualitySmall", "Low (smaller message)"),
        Entry("Options.MMS.labelQualityLarge", "High (larger message)"),
        Entry("Options.MMS.labelSectionImageDimentions", "Default Image Size"),
        Entry("Options.MMS.labelDimentionsSmall", "Small"),
        Entry("Options.MMS.labelDimentionsMedium", "Medium"),
        Entry("Options.MMS.labelDimentionsLarge", "Large"),
        Entry("Options.MMS.labelSectionPageDuration", "Default Page Duration"),
        Entry("Options.MMS.labelSeconds", "Seconds"),
        Entry("SMSOptions.SMS.LabelMessageFormat", "Message Format"),
        Entry("SMSOptions.SMS.labelInsertSignature", "Insert signature"),  // our choice
        Entry("SMSOptions.SMS.labelTruncationMode", "Long messages"),
        Entry("MessageOption.radiotxtTruncate",
              "Send only one SMS per message (up to <N> characters)"),
        Entry("MessageOption.radiotxtSplitUp", "Allow long messages (sent as several linked SMS)"),
        Entry("MessageOption.radiotxtSplitUpAlt",
              "Allow messages up to <M> characters (sent as several linked SMS)"),
        Entry("SMSOptions.SMS.LabelSignatures", "Signatures"),
        Entry("SMSOptions.SMS.LabelSelectSignature", "Select signature for"),
        Entry("SMSOptions.SMS.LabelReply2Mobile", "Reply to mobile :"),
        Entry("SMSOptions.SMS.LabelReply2Inbox", "Reply to inbox :"),
        Entry("SMSOptions.SMS.ComboNone", "<None>"),
        Entry("SMSOptions.SMS.ButtonSignatures", "Signatures..."),
        Entry("SMSOptions.Scheduling.txtDialogName", "Scheduling"),  // our choice
        Entry("SMSOptions.Scheduling.labelScheduling", "SMS scheduled on server"),
        Entry("SMSOptions.Scheduling.listColumnTo", "To"),
        Entry("SMSOptions.Scheduling.listColumnMessage", "Message"),
        Entry("SMSOptions.Scheduling.listColumnScheduled", "Scheduled"),
        Entry("SMSOptions.Scheduling.listColumnStatus", "Comment"),
        Entry("SMSOptions.Scheduling.listColumnClient", "Client"),  // our choice
        Entry("SMSOptions.Scheduling.listColumnIp", "IP"),          // our choice
        Entry("SMSOptions.Scheduling.labelNotUpdate", "Not updated"),
        Entry("SMSOptions.Scheduling.labelNoInternet", "No Internet connection"),
        Entry("SMSOptions.Scheduling.labelWaitServer", "Waiting for server response..."),
        Entry("SMSOptions.Scheduling.labelNoMessages", "No messages"),
        Entry("SMSOptions.Scheduling.btnRefresh", "&Refresh"),
        Entry("SMSOptions.Scheduling.btnDelete", "&Delete on Server"),
        Section("Signature dialog(s)"),
        Entry("SMSOptions.Signatures.Manage.txtDialogName", "Manage Signatures"),
        Entry("SMSOptions.Signatures.txtDialogName", "Signatures"),  // our choice
        Entry("SMSOptions.Signatures.EditDlg.txtDialogName", "Edit Signature"),
        Entry("SMSOptions.Signatures.NewDlg.txtDialogName", "Create Signature"),
        Entry("SMSOptions.Signatures.lblSignature", "Signature :"),
        Entry("SMSOptions.Signatures.lblEdit", "Edit..."),
        Entry("SMSOptions.Signatures.lblRemove", "Remove"),
        Entry("SMSOptions.Signatures.lblNew", "New..."),
        Entry("SMSOptions.Signatures.lblPreview", "Preview :"),
        Entry("SMSOptions.Signatures.txtEmptyPreview",
              "Unable to preview selected signature, or no signature selected."),
        Entry("SMSOptions.Signatures.lblNameColumn", "Name"),
        Entry("SMSOptions.Signatures.topLabel", "Signature text"),
        Entry("SMSOptions.Signatures.subLabel", "This text will be included in outgoing messages:"),
        Entry("DurationDlg.dlgTitle", "Page Duration"),
        Entry("DurationDlg.labelSeconds", "Seconds"),
        Entry("MMSOptionsDlg.dlgTitle", "Image Options"),
        Entry("MMSOptionsDlg.labelSectionImageQuality", "Image Quality"),
        Entry("MMSOptionsDlg.labelSectionImageDimentions", "Image Size"),
        Section("Templates dialog(s)"),
        Entry("ManageTemplate.txtDialogName", "Manage Templates"),
        Entry("ManageTemplate.Template.lblTemplate", "Template :"),
        Entry("SMSOptions.Template.topLabel", "Template text"),
        Entry("SMSOptions.Template.txtEmptyPreview",
              "Unable to preview selected template, or no template selected."),
        Entry("AddTemplate.txtDialogName", "Add Template"),
        Entry("AddTemplate.cmdCancel", "Cancel"),
        Entry("AddTemplate.CmdOk", "OK"),
        Entry("AddTemplate.labelName", "Name"),
        Entry("AddTemplate.LabelCharacters", "Characters:"),  // our choice
        Entry("AddTemplate.alertTemplateExists",
              "A template with this name already exists."),  // our choice
        Entry("AddTemplate.alertTemplateFull", "You cannot create more than ten templates."),
        Entry("AddTemplate.alertTemplateNull", "Please enter a template name and a message."),
        Entry("EditTemplate.txtDialogName", "Edit Template"),
        Entry("EmailVerifyDlg.emptyIDMsgBoxCaption", "Empty fields are not allowed"),
        Entry("EmailVerifyDlg.alertMsgBoxMessage", "The e-mail addresses don't match"),
        Entry("EmailVerifyDlg.txtDialogName", "Reply e-mail verification"),
        Entry("EmailVerifyDlg.LabelNewEmailID1", "New e-mail"),
        Entry("EmailVerifyDlg.LabelNewEmailID2", "Confirm e-mail"),
        Entry("UpdateReminder.txtDialogName", "<appname>"),
        Entry("UpdateReminder.lblAddedInfo", "Do you want to go to the update page?"),
        Entry("UpdateReminder.lblDontshow", "Do not show me again"),
        Entry("UpdateReminder.btnYes", "Yes"),
        Entry("UpdateReminder.btnNo", "No"),
        Entry("UpdateReminder.txtNoUpdateAvailable", "No update available."),
        Section("Alert Messages"),
        Entry("Alert.txtMessageBoxTitle", "<appname>"),  // our choice
        Entry("Alert.Truncate",
              "The message is longer than one SMS and will be truncated."),  // our choice
        Entry("Alert.MessageLost", "The contents of this message will be lost. Close anyway?"),
        Entry("Alert.TemplateDelete",
              "Template will be permanantly deleted. Do you want to continue?"),
        Entry("Alert.MessageDelete",
              "The message will be permanently deleted. Do you want to continue?"),    // our choice
        Entry("Alert.TemplateNotFound", "The template could not be found."),           // our choice
        Entry("Alert.AlertSignature", "The signature will be added to the message."),  // our choice
        Entry("Alert.AlertEnterMessage", "Please enter message text"),
        Entry("Alert.AlertCustomTextExceed", "The text is longer than allowed."),  // our choice
        Entry("Alert.LimitSMSMsgAlert",
              "The message is longer than one SMS and will be sent as several linked SMS "
              "messages."),  // our choice
        Entry("Alert.AlertFlashSMS",
              "A flash SMS is shown at once on the recipient's display and is not stored. Do you "
              "want to continue?"),                                             // our choice
        Entry("Alert.AlertOutbox", "The message has been put in the Outbox."),  // our choice
        Entry("Alert.AlertReplaceText",
              "The current text will be replaced. Do you want to continue?"),  // our choice
        Entry("Alert.AlertOriginatorMustBeMSISDN",
              "The originator must be a mobile phone number."),  // our choice
        Entry("Alert.AlertOriginatorMustNotBeMSISDN",
              "The originator must not be a mobile phone number."),  // our choice
        Entry("Message.txtNoCustomOriginator",
              "Your account does not allow a custom originator."),  // our choice
        Entry("NewMMSDlg.alertMessageSize",
              "The contents of this message are too large.<newline>Maximum size is <value> KB"),
        Entry("NewMMSDlg.alertEmptyContent", "Please add message content."),
        Entry("NewMessage.AlertInvalidRecipient",
              "Not all recipients have a valid mobile number. Do you want to send this message "
              "anyway?"),
        Entry("NewMessage.AlertNoRecipient", "Please specify at least one valid recipient."),
        Entry(
            "Message.txtNoValidMSISDN",
            "None of the recipients have a valid mobile phone number and are therefore marked with "
            "red in the To field.<newline>Please specify at least one valid mobile phone number."),
        Entry("Message.txtUserBlocked",
              "Your account has been blocked. Please contact support."),  // our choice
        Entry("Message.txtTooLongMessageReject",
              "The message text is longer that an SMS.<newline><newline>Please shorten the text or "
              "change the truncation mode in the options page, and try again."),
        Entry("Message.txtSplitUpInformation",
              "This message is longer than one SMS and will be sent as several linked SMS "
              "messages."),  // our choice
        Entry("Message.txtTooManyRecipients",
              "You have specified <count> recipients for this SMS message.<newline><newline>The "
              "maximum amount of recipients per SMS message is "),
        Entry("Message.txtTooManySMSMessages",
              "You are only allowed to send <count> SMS messages in one "
              "message.<newline><newline>Please reduce the amount of recipients and/or the message "
              "length and try again."),
        Entry(
            "Message.txtNumberMessagesInformation",
            "This message will be sent as <count> separate SMS messages and you will be charged "
            "for each sent SMS message.<newline><newline>Do you still want to send this message?"),
        Entry("Message.txtInternationRecipMSISDN",
              "One or more recipients are international and it is therefore only possible to use "
              "your<newline>mobile number as originator for this message. If you continue sending "
              "this message the<newline>program will automatically change the originator of this "
              "message to your mobile number.<newline><newline>Would you like to continue sending "
              "this message?"),
        Entry("Message.txtInternationalRecipNoMSISDN",
              "One or more recipients are international and it is therefore only possible to use a "
              "mobile<newline>number as originator for this message. If you would like to send "
              "messages to the chosen<newline>recipients, please re-register your account with a "
              "mobile phone number and try again."),
        Entry("Message.txtCurrentMessageReplaced",
              "Inserting a template will overwrite your current message. Do you want to continue?"),
        Entry("NewMessage.MessageSentAt", "Your message has been put in the Outbox as scheduled."),
        Entry("SMSOptions.Alert.txtDialogName", "Alerts"),
        Entry("SMSOptions.Alert.lblAlerts", "Alerts"),
        Entry("SMSOptions.Alert.lblalertMeWhen", "Alert me when:"),
        Entry("SMSOptions.Alert.chkInvalidRecipients",
              "Not all recipients have a valid phone number (sending a message)"),
        Entry("SMSOptions.Alert.chkMessageSend",
              "Sending a message at a later time (scheduling message)"),
        Entry("SMSOptions.Alert.chkMsgModification",
              "Modifications will be lost (closing message window)"),
        Entry("SMSOptions.Alert.chkTemplateModification",
              "Modifications will be lost (choosing a template)"),
        Entry("SMSOptions.Alert.chkOutboxMessage", "A message is put in the Outbox"),  // our choice
        Entry("SMSOptions.Alert.chkMsgPermanentlyDel",
              "A message will be permanently deleted"),  // our choice
        Entry("SMSOptions.Alert.chkTemplateDel",
              "A template will be permanently deleted"),  // our choice
        Entry("SMSOptions.Alert.chkAppNotUsed", "I have not used the application in over a week"),
        Entry("SMSOptions.Alert.chkUpdateNotUsed", "There is a new client available for download"),
        Entry("Notification.txtReminder", "Reminder:"),  // our choice
        Entry("Notification.txtSubject", "Subject:"),    // our choice
        Entry("Notification.txtLocation", "Location:"),  // our choice
        Entry("Notification.txtNewMail", "New mail"),    // our choice
        Entry("Notification.txtFrom", "From:"),          // our choice
        Entry("Notification.txtSubject", "Subject:"),    // our choice
        Entry("SMSNotif.txtCaption", "Notification Options"),
        Entry("SMSNotif.lblSMSNotif", "Email Notification"),
        Entry("SMSNotif.lblNoNotif", "Do not send a SMS message on incoming Email."),
        Entry("SMSNotif.lblAllEmail", "Send a SMS message on all incoming Email."),
        Entry("SMSNotif.lblHighPrioEmail", "Send a SMS message on incoming high priority Email."),
        Entry("SMSNotif.lblFromEmail", "Send a SMS message on incoming Email from:"),
        Entry("SMSNotif.cmdNew", "New..."),
        Entry("SMSNotif.cmdDelete", "Delete"),
        Entry("SMSNotif.cmdProperties", "Properties"),
        Entry("Message.txtEmailNotifActivationWarning",
              "Please note that by activating the Email notification functionality, you will no "
              "longer<newline>have complete control over the number of sent SMS messages. This "
              "functionality will<newline>automatically send an SMS message when your specified "
              "criteria have been met."),
        Entry("MessageStatus.txtDialogName", "Delivery Status"),
        Entry("MessageStatus.listColumnRecipients", "Recipients"),
        Entry("MessageStatus.listColumnStatus", "Status"),
        Entry("MessageStatus.statusNotAvailable", "Not available"),  // our choice
        Entry("MessageStatus.btnClose", "Close"),
        Entry("MessageOption.txtDialogName", "Schedule Message"),
        Entry("MessageOption.labelDeliveryOptions", "Delivery Options"),
        Entry("MessageOption.radioSendImmediately", "Send immediately"),
        Entry("MessageOption.radioSendat", "Send at"),
        Entry("NewMessage.txtDialogName", "New SMS"),
        Entry("SentSMS.txtDialogName", "Sent SMS"),
        Entry("NewMMSDlg.labelDialogTitle", "New MMS"),
        Entry("SentMMSDlg.labelDialogTitle", "Sent MMS"),
        Entry("RecievedSMSDlg.labelDialogTitle", "Received SMS"),
        Entry("RecievedMMSDlg.labelDialogTitle", "Received MMS"),
        Entry("NewMsgWnd.lblCharacters", "Characters:"),
        Entry("NewMsgWnd.lblTotal", "Total:"),
        Entry("NewMsgWnd.lblSMS", "SMS"),
        Entry("NewMsgWnd.lblBalance", "SMS Balance:"),
        Entry("NewMMSDlg.labelSize", "Message size:"),
        Entry("NewMMSDlg.labelLength", "Message length:"),
        Entry("NewMessage.LabelTotalSMSCounter", "Total SMS:"),  // our choice
        Entry("NewMMSDlg.labelKB", "KB"),
        Entry("NewMMSDlg.labelLengthType", "sec"),
        Entry("NewMMSDlg.labelSent", "Sent:"),
        Entry("NewMMSDlg.labelOriginator", "From:"),
        Entry("NewMMSDlg.labelSubject", "Subject:"),
        Entry("Message.labelBtnSend", "Send"),
        Entry("Message.labelBtnReply", "Reply"),
        Entry("Message.labelBtnForward", "Forward"),
        Entry("Message.labelBtnDeliveryStatus", "Delivery Status..."),
        Entry("Message.infoAjustToSimpleModeOKCANCEL",
              "The contents of this message have to be adjusted to fit the simple mode "
              "format.<newline>Some of the content may be lost. Do you want to continue?"),
        Entry("NewMMSDlg.alertLastSlideDelete", "The message must contain at least one page."),
        Entry("NewMMSDlg.alertReplaceWithImageOKCANCEL",
              "Adding an image to this page will remove the video clip.<newline>Do you want to "
              "continue?"),
        Entry("NewMMSDlg.alertReplaceWithAudioOKCANCEL",
              "Adding audio to this page will remove the video clip.<newline>Do you want to "
              "continue?"),
        Entry("NewMMSDlg.alertReplaceWithVideoOKCANCEL",
              "Adding a video clip will remove audio and image from this page.<newline>Do you want "
              "to continue?"),
        Entry("NewMMSDlg.mediaOpenFailed",
              "Failed to open the requested file. Either the file contains an<newline>unsupported "
              "media type, or the file is corrupt."),
        Entry("NewMsgWnd.lblSend.ToolTip", "Send"),
        Entry("NewMMSDlg.tooltipBtnSend", "Send"),
        Entry("NewMsgWnd.lblMessageOptions.ToolTip", "Schedule Message"),
        Entry("NewMsgWnd.lblAddrBook.ToolTip", "Address Book"),
        Entry("NewMsgWnd.lblCheckNames.ToolTip", "Check Names"),
        Entry("NewMsgWnd.lblFlashSMS.ToolTip", "Flash SMS"),
        Entry("ReplyMsgWnd.lblReply.ToolTip", "Reply"),
        Entry("ReplyMsgWnd.lblForward.ToolTip", "Forward"),
        Entry("SentMsgWnd.lblDelete.ToolTip", "Delete"),
        Entry("SentMsgWnd.lblStatus.ToolTip", "Status Details"),
        Entry("NewMMSDlg.btnToolTipMessageOptions", "Image Options"),
        Entry("MsgWnd.lblLogo.ToolTip", "Korvanta Home Page"),
        Entry("NewMMSDlg.labelBtnTO", "To..."),
        Entry("SentMMSDlg.labelTO", "To :"),
        Entry("NewMMSDlg.labelBtnCC", "Cc..."),
        Entry("SentMMSDlg.labelCC", "Cc :"),
        Entry("NewMMSDlg.labelBtnBcc", "BCc..."),
        Entry("SentMMSDlg.labelBcc", "Bcc :"),
        Entry("NewMMSDlg.labelNoSound", "No Sound"),
        Entry("NewMMSDlg.labelNoImageOrVideo", "No image or video"),
        Entry("NewMMSDlg.unsupportedMediaType",
              "The filetype you have selected is not supported by <appname>"),
        Entry("Message.Menu.File", "&File"),
        Entry("Message.Menu.Edit", "&Edit"),
        Entry("Message.Menu.View", "&View"),
        Entry("Message.Menu.Tools", "&Tools"),
        Entry("Message.Menu.Message", "&Message"),
        Entry("Message.Menu.Media", "&Media"),
        Entry("Message.Menu.Help", "&Help"),
        Entry("Message.Menu.Send", "Send"),
        Entry("Message.Menu.NewSMS", "New SMS"),  // our choice
        Entry("Message.Menu.NewMMS", "New MMS"),  // our choice
        Entry("Message.Menu.Close", "Close"),
        Entry("Message.Menu.Delete", "Delete"),
        Entry("Message.Menu.Undo", "Undo"),
        Entry("Message.Menu.Redo", "Redo"),
        Entry("Message.Menu.Cut", "Cut"),
        Entry("Message.Menu.Copy", "Copy"),
        Entry("Message.Menu.Paste", "Paste"),
        Entry("Message.Menu.SelectAll", "Select All"),
        Entry("Message.Menu.Next", "Next Page"),      // our choice
        Entry("Message.Menu.Prev", "Previous Page"),  // our choice
        Entry("Message.Menu.SimpleMode", "Simple Mode"),
        Entry("Message.Menu.AdvancedMode", "Advanced"),
        Entry("Message.Menu.CcField", "Cc Field"),
        Entry("Message.Menu.BccField", "Bcc Field"),
        Entry("Message.Menu.FromField", "From Field"),
        Entry("Message.Menu.InsertImage", "Insert Image..."),
        Entry("Message.Menu.DeleteImage", "Delete Image..."),
        Entry("Message.Menu.InsertVideo", "Insert Video Clip..."),
        Entry("Message.Menu.DeleteVideo", "Delete Video Clip..."),
        Entry("Message.Menu.PlayVideo", "Play Video Clip..."),
        Entry("Message.Menu.InsertSound", "Insert Sound..."),
        Entry("Message.Menu.DeleteSound", "Delete Sound..."),
        Entry("Message.Menu.PlaySound", "Play Sound..."),
        Entry("Message.Menu.AddPage", "Add Page"),
        Entry("Message.Menu.DelPage", "Delete Page"),
        Entry("Message.Menu.PageDuration", "Page Duration"),
        Entry("Message.Menu.AddressBook", "Address Book..."),
        Entry("Message.Menu.EditTemplates", "Edit Templates..."),
        Entry("Message.Menu.EditSignatures", "Edit Signatures..."),
        Entry("Message.Menu.CheckNames", "Check Names..."),
        Entry("Message.Menu.EmailNotifications", "E-mail Notifications..."),  // our choice
        Entry("Message.Menu.Options", "Options..."),
        Entry("Message.Menu.DeliveryStatus", "&Delivery Status..."),
        Entry("Message.Menu.DeliveryOptions", "&Schedule Message"),
        Entry("Message.Menu.InsertTemplate", "&Insert Template"),
        Entry("Message.Menu.Forward", "&Forward"),
        Entry("Message.Menu.Reply", "&Reply"),
        Entry("Message.Menu.ImageOptions", "Image Options..."),
        Entry("Message.Menu.Help", "Help"),
        Entry("Message.Menu.ClientUpdate", "Check for Updates"),
        Entry("Message.Menu.About", "About <appname>"),
        Entry("Message.txtGeneralMinorError",
              "An error has occurred.<newline>If the error persists, please contact support."),
        Entry("AtlCom.txtInternalError", "An internal error has occurred."),  // our choice
        Entry("AtlCom.txtFailedToCreateObject",
              "<newline>Failed to create internal object of type: %s.<newline>"),
        Entry("sendMessage.UnsupportedOperationErrorMsg", "Unsupported operation"),
        Entry("sendMessage.parseErrorMsg", "An error occurred while sending the message"),
        Entry("sendMessage.ServerNotFoundErrorMsg", "Awaiting server connection..."),
        Entry("sendMessage.BadResponceErrorMsg", "An error occurred while sending the message"),
        Entry("sendMessage.ServerErrErrorMsg", "An error occurred while sending the message"),
        Entry("sendMessage.ServerNotAvailErrorMsg", "Awaiting server connection..."),
        Entry("sendMessage.GeneralErrorMsg", "An error occurred while sending the message"),
        Entry("sendMessage.LabelDeleted", "Deleted"),
        Entry("sendMessage.LabelPending", "Pending"),
        Entry("sendMessage.LabelSending", "Pending"),
        Entry("sendMessage.LabelAwaitingInetConn", "Awaiting internet connection..."),
        Entry("sendMessage.LabelScheduled", "Scheduled"),
        Entry("Message.txtSMSFailed", "Error, please resend this message"),
        Entry("sendMessage.LabelSent", "Sent"),
        Entry("sendMessage.LabelSentAwaitRecipientStatus", "Sent, awaiting status..."),
        Entry("sendMessage.LabelRecipientStatusNotAvail", "Not available"),
        Entry("sendMessage.LabelRecipientStatusUnknown", "Unknown"),
        Entry("sendMessage.NoInternetConnectionAlertConnectYesNo",
              "There is no Internet connection. Do you want to connect now?"),  // our choice
        Entry("sendMessage.NoInternetConnectionAlertOkCancel",
              "There is no Internet connection. The message will be sent when a connection is "
              "available."),  // our choice
        Entry("scheduling.LabelServerAwaitMsgID", "Waiting for message ID from server"),
        Entry("scheduling.LabelServerScheduled", "Scheduled on server"),
        Entry("scheduling.LabelServerSent", "Sent from server"),
        Entry("scheduling.LabelServerSendError", "Error when server tried to send message"),
        Entry("scheduling.LabelServerAwaitDelStatus", "Waiting for deletion status from server"),
        Entry("scheduling.LabelServerDeleted", "Deleted on server"),
        Entry("scheduling.LabelClientChanged", "Changed on client"),
        Entry("scheduling.LabelServerAwaitChangeStatus", "Waiting for change status from server"),
        Entry("scheduling.LabelServerRetryDelete", "Trying to delete on server"),
        Entry("AddressBook.Title", "Select numbers - <appname>"),
        Entry("AddressBookCN.InfoLabel", "<appname> found more than one"),
        Entry("AddressBookCN.InfoLabelZeroFound", "<appname> does not recogize"),
        Entry("AddressBook.txtNoItems2Show", "There are no items to show in this view"),
        Entry("AddressBookCN.txtNoSuggestions", "(No Suggestions)"),
        Entry("AddressBook.OnlyOneViewer",
              "You can only have one addressbook viewer open at a time.<newline>Please close the "
              "viewer before trying again."),
        Entry("AddressBook.ColumnName", "Name"),
        Entry("AddressBook.ColumnNumber", "Number"),
        Entry("AddressBook.ColumnType", "Type"),
        Entry("AddressBook.btnProperties", "Properties..."),
        Entry("AddressBook.btnFilterView", "Show only contacts with numbers"),
        Entry("AddressBook.labelBtnTO", "To"),
        Entry("AddressBook.labelBtnCC", "Cc"),
        Entry("AddressBook.labelBtnBcc", "Bcc"),
        Entry("AddressBook.txtRecipientTitle", "SMS Recipients"),
        Entry("AddressBook.txtAddressBookDisplayError",
              "Could not display the address book dialog."),
        Entry("AddressBook.txtDetailsDisplayError",
              "Could not display the details dialog for the contact."),
        Entry("AddressBook.LabelNameOrigin", "Show Names from the :"),
        Entry("AddressBook.LabelQuickSearch", "Type Name or Select from List :"),
        Entry("AddressBook.btnAdvanced", "Advanced"),
        Entry("AddressBook.txtRecipientTitle", "SMS Recipients"),
        Entry("AddressBook.InvalidContact", "The selected contact does not have a valid number."),
        Entry("AddressBook.ProgressReadingAB", "Reading the address book..."),  // our choice
        Entry("AddressBook.ProgressLoading", "Loading..."),                     // our choice
        Entry("AddressBook.txtNumberTypeMobile", "Mobile"),
        Entry("AddressBook.txtNumberTypeCar", "Car"),
        Entry("AddressBook.txtNumberTypeHome", "Home"),
        Entry("AddressBook.txtNumberTypeHome2", "Home 2"),
        Entry("AddressBook.txtNumberTypeOffice", "Business"),
        Entry("AddressBook.txtNumberTypeOffice2", "Business 2"),
        Entry("AddressBookCN.Title", "Select Names"),
        Entry("AddressBookCN.LabelShowMoreNames", "Show More Names..."),
        Entry("AddressBook.ColumnWhere", "Where"),
        Entry("AddressBookCN.LabelSelectNumber", "Select the number to use:"),
        Section("Texts used with the system tray"),
        Entry("GUIMgmt.SystemTrayToolTip", "<appname>"),
        Entry("GUIMgmt.SysTrayReminderBalloonTitle",
              "Forgotten that you can send messages to mobile phones?"),
        Entry("GUIMgmt.SysTrayReminderBalloonText", "Click here to compose a new message..."),
        Entry("GUIMgmt.SysTrayUpdateBalloonTitle", "Update available"),
        Entry("GUIMgmt.SysTrayUpdateBalloonAddedInfo", "Click here for download page."),
};

// Ties the table to the row count promised in the header. The count covers everything in the
// array: titles, repeated keys and the row with an empty key, so it is larger than the number of
// distinct texts. With five pointers of 8 bytes a row takes 40 bytes, and 18360 / 40 = 459. One
// more row gives 460 and stops the build until this number is changed, and the header's comment
// should change with it. Only the number is checked: swapped rows, a misspelt key or an altered
// default still compile.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 459);

}  // namespace

// Gives other source files their access to the table, which is local to this one. The count is
// written without a test, so the caller must pass a valid pointer. Valid indexes run from 0 to 458
// and there is no end marker. A null key cannot serve as one, because title rows have null keys
// too. A reader takes each row in turn: a non-null section is a title, an empty key is skipped,
// and the rest are key and text. Placeholders such as <appname>, <count> and <newline> are handed
// over as stored, so replacing them is left to the code that shows the text.
const LanguageTemplateRow* GetLanguageTemplateRows(size_t* count) {
  *count = sizeof(kRows) / sizeof(kRows[0]);
  // The array turns into a pointer to its first row here, and its length is lost with that. This
  // is why the count is worked out beside it, where kRows still has its array type: sizeof on the
  // returned pointer would give the size of a pointer. The rows and their strings last as long as
  // the program, so the caller may keep the pointer and must not free it. Nothing is copied or
  // built on a call, and repeated calls give the same pointer and count.
  return kRows;
}

// Works like the row getter, with the same need for a valid count pointer and no end marker. The
// count is 7 here, one for each pair, so valid indexes run from 0 to 6. No assertion fixes this
// number, so a pair can be added or removed without another edit, and callers must use the
// returned count and not a number of their own. The table is a compile-time constant, so it is
// already filled in if another file's static initialiser calls this before main.
const InstallationText* GetInstallationTexts(size_t* count) {
  *count = sizeof(kInstallationTexts) / sizeof(kInstallationTexts[0]);
  // The caller gets a read-only view of the built-in values, not a place to set them: both the
  // pairs and their characters are const, so changing one means editing the constants above and
  // rebuilding. What a language file supplies for the matching keys is not reflected here. The
  // entry for the refill address, for example, keeps the built-in value even when a language file
  // gives Prepaid.txtWebAddress another one. To find a pair, compare the text of its name, since
  // the position in the list may change when pairs are added.
  return kInstallationTexts;
}
