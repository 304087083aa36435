// The feedback form's rules: the e-mail and content checks, the attachment label, and the submit flow
// (optional screenshot upload, then the feedback record on the cash service).
#pragma once

#include <functional>
#include <string>

namespace Game {
class LuckyControl;
}
namespace Network::FileUpload {
class FileUploadHttpClient;
}

namespace Store {

class FeedBackForm {
 public:
  // Content longer than this many characters is cut by the input.
  static constexpr int kContentLimit = 2000;

  // Ordinary addresses (dots before the "@", any domain ending of two letters or more); a last domain part
  // of one letter, blanks or a missing part are refused.
  static bool IsValidEmail(const std::string& email);
  // More than nine characters.
  static bool IsValidContent(const std::string& content);
  // The attachment label: the message "feed_upload" with no image, else the file name (first 17
  // characters and "..." past 20) as a link. The name can never open or close markup.
  static std::string UploadLabel(const std::string& srcPath, const std::string& feedUploadText);

  // Null clients: the ones given to Use, else the game's (LuckyControl and FileUploadHttpClient instances).
  static void Use(Game::LuckyControl* cash, Network::FileUpload::FileUploadHttpClient* upload);
  FeedBackForm(Game::LuckyControl* cash = nullptr,
               Network::FileUpload::FileUploadHttpClient* upload = nullptr);

  std::string email, content, srcPath, url;
  // A bad form: the toast and no request. A refused image clears srcPath and ends the submit (with the
  // upload client's toast). A sent form is emptied on success; a failed one (the service, or an upload
  // the player gave up) keeps its contents.
  enum class Result { EmailError, ContentError, ImageRefused, Sent, ServerError };
  // done gets the outcome once; the toast ("email_error", "content_error", "submit_success",
  // "server_error") and the busy indicator are shown on the way.
  void Submit(std::function<void(Result)> done);

 private:
  Game::LuckyControl* m_cash;
  Network::FileUpload::FileUploadHttpClient* m_upload;
};

}  // namespace Store
