// The composer frame as the form object sees it: one top-level window showing one item, with the
// operations the form calls on it. The composer's own frame derives from this; until it is there,
// and whenever no creator is set, the form gets the bare frame: a window titled for the item's
// kind and form type, without views.
//
// Lifetime: a frame holds one reference on its form from construction and gives it back when the
// frame object is deleted. The object is deleted after its window is destroyed and the window
// procedure that was running for it has returned (a frame with no window is deleted at Destroy).
// Before it goes, the form forgets it. One thread: the form server's.
#pragma once

#include <functional>
#include <string>

#include "platform/base/types.h"
#include "platform/mapi/mapi_types.h"
#include "platform/window/window_types.h"

class KrFormServer;

class KrFormFrame {
 public:
  // How a frame is built for a form (the composer frame installs its own); null gives the bare
  // frame.
  using Creator =
      std::function<KrFormFrame*(KrFormServer* form, LONG messageType, LONG responseVerb)>;
  static void SetCreator(Creator creator);
  // A new frame for the form by the creator, else the bare frame; null when it cannot be built.
  static KrFormFrame* Create(KrFormServer* form, LONG messageType, LONG responseVerb);

  KrFormFrame(KrFormServer* form, LONG messageType, LONG responseVerb);
  KrFormFrame(const KrFormFrame&) = delete;
  KrFormFrame& operator=(const KrFormFrame&) = delete;

  // Builds the window, loads the view class of the resource id (129 SMS, 133 MMS) and shows the
  // window. False (no window left) when the frame could not be loaded.
  virtual bool CreateFormView(UINT resourceId, const char* windowName, LONG formType);
  // Bits 0x1 and 0x2 of the view status: next and previous item offered.
  virtual void AdjustMenu(ULONG siteStatus, ULONG viewStatus);
  // The form shows another item in this frame.
  virtual void RefreshForm();
  // Moves the window to the position (none: centred over the parent) and shows it.
  virtual void ShowFormHere(LPCRECT position, HWND parent);
  // Whether the view's content changed.
  virtual bool IsViewModified();
  // The active view's message text.
  virtual std::string GetViewMessageText();
  // The MMS view's encoded content (the report text of an MMS item).
  virtual std::string GetEncodedMessage();
  virtual void UpdateStatusWindow(const char* messageId, const char* recipients,
                                  const char* statuses);
  // The view's recipients as rows for the item (the caller's); null when the frame has none.
  virtual LPADRLIST ConstructAdrlist() { return nullptr; }
  virtual void NotifyAccountChanges();

  HWND GetHwnd() const { return m_hwnd; }
  LONG GetMessageType() const { return m_messageType; }
  LONG GetResponseVerb() const { return m_responseVerb; }
  LONG GetFormType() const { return m_formType; }
  bool IsNextEnabled() const { return m_enableNext; }
  bool IsPrevEnabled() const { return m_enablePrev; }
  KrFormServer* GetForm() const { return m_form; }

  // Destroys the window; the object goes once that window's procedure has returned, at once when
  // there is no window.
  void Destroy();

  // The title of a frame by form type and message type.
  static std::string TitleFor(LONG formType, LONG messageType);

 protected:
  // Tells the form it is gone, then releases the form.
  virtual ~KrFormFrame();
  // The window procedure of the frame; WM_CLOSE closes the form without saving.
  virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
  // A top-level window of the frame class with the title; false when it cannot be made.
  bool CreateFrameWindow(const std::string& title);
  // For frames that make their window themselves: the window the form sees (none once gone) and
  // the form type the frame was built for.
  void SetFrameWindow(HWND hwnd) { m_hwnd = hwnd; }
  void SetFormType(LONG formType) { m_formType = formType; }

 private:
  static LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  KrFormServer* m_form;
  LONG m_messageType;
  LONG m_responseVerb;
  LONG m_formType = -1;
  HWND m_hwnd = nullptr;
  bool m_enableNext = false;
  bool m_enablePrev = false;
  int m_depth = 0;            // window procedures of this frame running
  bool m_windowGone = false;  // WM_NCDESTROY seen
};
