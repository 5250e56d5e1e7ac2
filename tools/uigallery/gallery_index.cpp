/*
 * Builds one HTML page from the collected gallery results and returns it as a string, without
 * touching the picture files it links to. Each binary gets a heading, then a table of its windows
 * if it has some, then a table of its dialogs; general problems close the page. Text is escaped on
 * its way into the markup, and text taken from binaries is first converted to UTF-8.
 */
#include "tools/uigallery/gallery_index.h"

#include "common/shared/Utils/XmlText.h"
#include "platform/base/codepage.h"

namespace uigallery {
namespace {

// Texts of binaries are windows-1252; the page is UTF-8.
std::string Html1252(const std::string& text) {
  // Conversion comes before escaping, so the escaping sees the same UTF-8 text the page will
  // contain.
  return EscapeMarkup(platform::Cp1252ToUtf8(text));
}

std::string Html(const std::string& text) {
  return EscapeMarkup(text);
}

// The path is escaped here but `alt` is inserted as it is, so callers must pass text that is
// already escaped or plain numbers.
std::string Picture(const std::string& path, const std::string& alt) {
  return "<a href=\"" + Html(path) + "\"><img src=\"" + Html(path) + "\" alt=\"" + alt + "\"></a>";
}

}  // namespace

std::string IndexHtml(const std::vector<DeliverableGallery>& galleries,
                      const std::vector<std::string>& problems) {
  std::string out =
      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Dialog gallery</title>\n"
      "<style>body{font-family:sans-serif} table{border-collapse:collapse} "
      "td,th{border:1px solid #bbb;padding:4px;vertical-align:top} .error{color:#a00}</style>\n"
      "</head><body>\n<h1>Dialog gallery</h1>\n";
  for (const auto& g : galleries) {
    out += "<h2>" + Html(g.name) + "</h2>\n<p>" + Html(g.binary) + "</p>\n";
    // An error for the whole binary replaces both tables, even if some entries were collected.
    if (!g.error.empty()) {
      out += "<p class=\"error\">" + Html(g.error) + "</p>\n";
      continue;
    }
    if (!g.windows.empty()) {
      out += "<table><tr><th>window</th><th>opened by its program</th></tr>\n";
      for (const auto& w : g.windows) {
        out += "<tr><td>" + Html(w.name) + "</td><td>";
        // Picture and error are independent: a row can show both, one or neither, and the cell is
        // closed in each case.
        if (!w.picture.empty()) out += Picture(w.picture, "window " + Html(w.name));
        if (!w.error.empty()) out += "<p class=\"error\">" + Html(w.error) + "</p>";
        out += "</td></tr>\n";
      }
      out += "</table>\n";
    }
    // Skips only the dialog table; a window table written above stays on the page.
    if (g.dialogs.empty()) {
      out += "<p>No dialog templates.</p>\n";
      continue;
    }
    out +=
        "<table><tr><th>id</th><th>caption</th><th>size</th><th>template</th>"
        "<th>opened by its program</th></tr>\n";
    for (const auto& d : g.dialogs) {
      // The caption comes from the binary's resources and needs the windows-1252 conversion,
      // unlike names and error texts.
      out += "<tr><td>" + std::to_string(d.id) + "</td><td>" + Html1252(d.caption) +
             (d.child ? " (page)" : "") + "</td><td>" + std::to_string(d.cx) + " x " +
             std::to_string(d.cy) + "</td><td>";
      if (!d.picture.empty()) out += Picture(d.picture, "template " + std::to_string(d.id));
      if (!d.error.empty()) out += "<p class=\"error\">" + Html(d.error) + "</p>";
      if (!d.placeholders.empty()) {
        out += "<p>placeholders:";
        for (const auto& c : d.placeholders) out += " " + Html1252(c);
        out += "</p>";
      }
      out += "</td><td>";
      // This last column shows the dialog as its program opened it, beside the picture made from
      // the template alone, so the two can be compared.
      if (!d.scripted_picture.empty())
        out += Picture(d.scripted_picture, "dialog " + std::to_string(d.id));
      if (!d.scripted_error.empty()) out += "<p class=\"error\">" + Html(d.scripted_error) + "</p>";
      out += "</td></tr>\n";
    }
    out += "</table>\n";
  }
  // The heading is left out when there is nothing to report.
  if (!problems.empty()) {
    out += "<h2>Problems</h2>\n<ul>\n";
    for (const auto& p : problems) out += "<li>" + Html(p) + "</li>\n";
    out += "</ul>\n";
  }
  out += "</body></html>\n";
  return out;
}

}  // namespace uigallery
