// What the composer frame asks of the view it holds: the same operations for both kinds of
// message, and for an MMS the request and the picture options it was built with.
#pragma once

#include <string>

class KrComposerView {
 public:
  enum Kind { kSmsView, kMmsView };

  virtual ~KrComposerView() = default;
  virtual Kind GetComposerKind() const = 0;
  // 1 when the view holds anything worth keeping.
  virtual int IsModified() = 0;
  // 1 when the message may be sent.
  virtual int OnPreSubmit() = 0;
  // An SMS: the checks and questions before sending, with what the frame collected; 0 refuses.
  // The originator may come back changed.
  virtual int ValidateSubmission(const std::string& numbers, const std::string& texts,
                                 const std::string& message, int anyInvalid, int anyValid,
                                 std::string& originator) {
    return 1;
  }
  // The originator text or keyword; its length.
  virtual int GetOriginator(std::string& originator) = 0;
  // The number of recipient entries, -1 when there are none.
  virtual int GetRecipientList(std::string& numbers, std::string& texts, std::string& names,
                               int& anyInvalid, int& anyValid) = 0;
  // Loads the form object's current item into the view again: the frame shows another item in
  // the window it already has.
  virtual void InitializeForm() {}
  // The message's text (an MMS: its subject or first page text); its length.
  virtual int GetMessageText(std::string& text) = 0;
  // An MMS: the MM7 request built for sending; its length. An SMS has none.
  virtual int GetEncodedMessage(std::string& request) {
    request.clear();
    return 0;
  }
  // An SMS: the number of SMS the message makes for all its recipients; other kinds have none.
  virtual int GetTotalSmsCount() { return 0; }
  // An MMS: the JPEG quality and picture size class its pictures were encoded with.
  virtual int GetImageQuality() const { return 0; }
  virtual int GetImageDimension() const { return 0; }
  // An MMS: the picture options of the whole message (Message Options); other kinds have none.
  virtual void OnMessageOptions() {}
};
