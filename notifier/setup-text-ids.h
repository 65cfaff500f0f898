// Numbers of the notifier's texts in "setupDB" (setup-texts.txt): the
// set-up's prompts and the texts of the notifications.
#pragma once

enum SetupText : unsigned int {
  kYesWord = 1,
  kNoWord = 2,
  kAskAnotherRecipient = 3,
  kAskRecipientAddress = 4,
  kAskSystemLog = 5,
  kAskPopUp = 6,
  kAskPopUpSound = 7,
  kSelectionLabel = 10,
  kWordCritical = 11,  // 12 warning, 13 informational
  kNothingSelected = 14,
  kMenuFirst = 15,  // 15-18: toggle 1, 2, 3, done
  kMenuPrompt = 19,
  kAskSubject = 20,
  kEmptySubject = 21,
  kBounceExplanation = 22,
  kAskBounceAddress = 23,
  kEmptyBounceAddress = 25,
  kAskSmtpServer = 26,
  kServerDoesNotResolve = 27,
  kAskEmail = 28,
  kAskSmtpPort = 29,
  kInvalidPort = 30,
  kAskRemoveRecipient = 41,
  kSenderDisplayText = 1000000,     // also the pop-up title
  kRecipientDisplayText = 1000001,  // the name of the recipient list (empty: none)
  kDefaultSubject = 1000003,
  kSubjectText = 1000004,
};
