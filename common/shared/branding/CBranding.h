// The text table: every user-visible text is looked up by a dotted key ("Main.txtApplicationName")
// in the section "Labels" of the language file in the installation folder, with the caller's
// English default when the file or the key is missing. Texts may carry placeholders that the
// table fills in as plain text: "<appname>", "<version>", "<newline>" and, for
// GetTextWithValue, "<count>" and "<value>" (each also in upper case).
//
// Each deliverable keeps one table (GetBranding), initialised once on the main thread before any
// other thread starts; afterwards it is only read, from any thread. The language file's labels
// are read once and kept; each lookup checks the file's identity, size and times and reads it
// again when it appeared, changed or went (a file changed in the last second is read at every
// lookup, as two writes within one clock tick can leave the same times).
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "platform/base/types.h"

class CBranding {
 public:
  // Image types and load flags of a picture request (the values of the system's image loader).
  static constexpr UINT kImageBitmap = 0;
  static constexpr UINT kImageIcon = 1;
  static constexpr UINT kLoadDefaultColor = 0x0000;
  static constexpr UINT kLoadFromFile = 0x0010;
  static constexpr UINT kLoadMap3DColors = 0x1000;

  // One picture load: from a file path, or from the program's resources by identifier.
  struct PictureRequest {
    bool fromFile = false;
    std::string path;
    WORD resourceId = 0;
    UINT type = kImageBitmap;
    int cx = 0;
    int cy = 0;
    UINT flags = 0;
  };
  // The loader the drawing layer installs; none installed means no picture can be loaded.
  using PictureLoader = std::function<HANDLE(const PictureRequest&)>;
  static void SetPictureLoader(PictureLoader loader);

  CBranding();
  virtual ~CBranding();

  // Reads the installation folder and the "ProductName" setting (default: appName) and keeps the
  // paths and names. Returns 0.
  int Initialize(const std::string& fileName, const std::string& appName,
                 const std::string& version);

  // The key's text, or the default; at most 1023 characters; placeholders filled in. A key present
  // with an empty value gives an empty text. Never throws.
  std::string GetText(const std::string& key, const std::string& defaultText) const;
  // GetText, then the decimal value in place of every "<count>", "<COUNT>", "<value>", "<VALUE>".
  std::string GetTextWithValue(const std::string& key, const std::string& defaultText,
                               int value) const;
  // "<appname>" (else "<APPNAME>"), then "<version>" (else "<VERSION>"), then every "<newline>"
  // and "<NEWLINE>" as one line feed.
  void ReplacePlaceholders(std::string& text) const;

  // An icon (type 1) from the icons folder or a bitmap (type 0) from the bitmaps folder; when the
  // file gives nothing, the program's own resource of the identifier. Null when neither loads.
  HANDLE LoadPicture(const std::string& fileName, WORD resourceId, UINT type, int cx, int cy) const;

  // Writes the template of the language file (every key with its English default, in commented
  // sections, CR LF line ends) in place of the language file; with allCaps the defaults are upper
  // case. The file is replaced only once the whole template is written: 1, or 0 with the old file
  // as it was.
  int GenerateLanguageFile(int allCaps);
  // The five header lines and every row. 1, or 0 when writing failed.
  int WriteLanguageFile(std::ostream& out);
  // Every row in order; 1, or 0 when writing failed.
  virtual int WriteLanguageEntries(std::ostream& out);
  // One entry: an empty line, "# key : comment" (the text when the comment is empty) and
  // "key=text"; nothing for an empty key. The fourth text is not written.
  virtual void WriteTemplateEntry(std::ostream& out, const std::string& key,
                                  const std::string& text, const std::string& comment,
                                  const std::string& fourth);
  // One section block: an empty line and the title between two rules; nothing for no title.
  void WriteSectionHeader(std::ostream& out, const std::string& title);

  const std::string& GetLanguageFile() const { return m_languageFile; }
  const std::string& GetApplicationName() const { return m_appName; }
  const std::string& GetVersion() const { return m_version; }
  const std::string& GetInstallFolder() const { return m_installFolder; }
  const std::string& GetIconsFolder() const { return m_iconsFolder; }
  const std::string& GetBitmapsFolder() const { return m_bitmapsFolder; }
  void SetAllCaps(int allCaps) { m_allCaps = allCaps; }
  int GetAllCaps() const { return m_allCaps; }

 private:
  struct LanguageCache;

  std::string Lookup(const std::string& key, const std::string& defaultText) const;

  std::string m_languageFile;
  std::string m_appName;
  std::string m_version;
  std::string m_installFolder;
  std::string m_iconsFolder;
  std::string m_bitmapsFolder;
  int m_allCaps = 0;
  std::shared_ptr<LanguageCache> m_labels;  // the language file's labels as last read
};

// The process's text table.
CBranding& GetBranding();
