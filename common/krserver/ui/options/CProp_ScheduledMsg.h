// The options sheet's Scheduling page (present while the account offers scheduling on the
// server): the SMS messages the server holds for sending later, refreshed on request and deleted
// on the server at the user's word. Stores no settings.
//
// The list comes back asynchronously: the page asks for it with its own window as receiver and
// the client core answers there with the core message. The page is then Listed, No messages or
// Error; a request that could not be made leaves it Not updated (Refresh enabled), never stuck
// waiting. After a delete the page waits one second on a timer before asking again, so the sheet
// goes on answering meanwhile.
//
// The engine's core is fetched at each use: without one the page reads Not updated.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/krserver/scheduling/CScheduledMsgList.h"
#include "common/krserver/ui/CLabelStatic.h"
#include "common/krserver/ui/options/OptionsPage.h"
#include "platform/framework/afx_controls.h"

class CMgmtCore;

// The scheduled time as the page shows it: the entry's "YYYYMMDDhhmm" in UTC, in local time as
// "YYYY-MM-DD hh:mm"; empty when the text is not such a time.
std::string ScheduledLocalTime(const std::string& utc);

class CProp_ScheduledMsg : public COptionsPage {
 public:
  // The pause between the deletes and the request for the updated list.
  static constexpr UINT kRelistDelayMs = 1000;

  CProp_ScheduledMsg();

  void SetCoreSource(std::function<CMgmtCore*()> source) { m_core = std::move(source); }
  // Lists what an answer from the server brought (also what the core's answer ends in).
  void ShowScheduledList(const CScheduledMsgList& list);

 protected:
  BOOL OnInitDialog() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()

 private:
  struct MsgId {
    int high;
    int low;
  };

  CMgmtCore* Core() const { return m_core ? m_core() : nullptr; }
  void OnRefresh();
  void OnShowSentClicked();
  void OnBnClickedServerButtonDelete();
  void OnCoreAnswer(WPARAM type, LPARAM requestId);
  // Asks for the list; false when no request could be made (no core, scheduling not offered,
  // the request refused).
  bool RequestList();
  void ResetToWaiting();
  // Back to the starting state: one "Not updated" row, Refresh enabled, Delete disabled.
  void ShowNotUpdated();
  void ShowSingleRow(const std::string& text);
  void UpdateScheduledList();
  void ListAddItem(const std::string& to, const std::string& text, const std::string& when,
                   const std::string& comment, const MsgId& id);
  void EnableButtons(bool refresh, bool remove);

  std::function<CMgmtCore*()> m_core;
  CListCtrl m_list;
  CLabelStatic m_label;
  bool m_debugColumn = false;
  std::vector<MsgId> m_ids;
  CScheduledMsgList m_scheduled;
  UINT_PTR m_relistTimer = 0;
  bool m_answered = false;
};
