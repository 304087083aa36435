/*
 * Checks a feedback form and sends it, uploading the attached picture first when there is one.
 * Submit runs the e-mail and content checks, then either calls its send step at once or lets the
 * upload's answer supply the picture address to it. From there the indicator stays on until one of
 * the end paths switches it off and calls done. The callbacks read and clear the form's own
 * fields, so the form must stay alive until done has run.
 */
#include "game/shop/FeedBack.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>

#include "engine/core/Log.h"
#include "game/cash/LuckyControl.h"
#include "game/platform/PlatformHost.h"
#include "game/rules/GameServices.h"
#include "network/fileupload/FileUploadHttpClient.h"

namespace Store {

namespace {

// Characters (not bytes) of a UTF-8 text, so a cut never splits one.
std::size_t CharCount(const std::string& s) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts
  // characters: "é" is C3 A9 and adds one.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}
std::string FirstChars(const std::string& s, std::size_t count) {
  std::size_t i = 0, n = 0;
  for (; i < s.size(); ++i) {
    // Stops at the lead byte of the character after the last one wanted. For "aéb" and a count of
    // 2 the loop breaks at byte 3, the "b", and returns "aé" whole. A shorter text runs to its end
    // and comes back unchanged.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && n++ == count) break;
  }
  return s.substr(0, i);
}

void Busy(bool on) {
  Pellora::IPlatformHost::Get().ShowIndicator(on);
}

}  // namespace

bool FeedBackForm::IsValidEmail(const std::string& email) {
  // Local part: words joined by single dots; domain: labels joined by dots, the last of two letters or more.
  static const std::regex pattern(
      R"(^[a-zA-Z0-9_+-]+(\.[a-zA-Z0-9_+-]+)*@[a-zA-Z0-9_-]+(\.[a-zA-Z0-9_-]+)*\.[a-zA-Z0-9_-]{2,63}$)");
  return !email.empty() && email.size() <= 254 && std::regex_match(email, pattern);
}

bool FeedBackForm::IsValidContent(const std::string& content) {
  return CharCount(content) > 9;
}

std::string FeedBackForm::UploadLabel(const std::string& srcPath, const std::string& feedUploadText) {
  if (srcPath.empty()) return feedUploadText;
  std::string name = std::filesystem::path(srcPath).filename().string();
  // A name of 25 characters becomes 17 plus the three dots, 20 in all, while one of exactly 20 is
  // left whole. The cut comes before the brackets are replaced, so it counts the characters of the
  // real name.
  if (CharCount(name) > 20) name = FirstChars(name, 17) + "...";
  // The text markup has no escape: angle brackets become their look-alikes so no tag can form.
  std::string safe;
  for (char c : name) {
    if (c == '<')
      safe += "\xE2\x80\xB9";  // ‹
    else if (c == '>')
      safe += "\xE2\x80\xBA";  // ›
    else if (c == '\n' || c == '\r')
      safe += ' ';
    else
      safe += c;
  }
  return "<a href=1>" + safe + "</a>";
}

namespace {
Game::LuckyControl* defaultCash = nullptr;
Network::FileUpload::FileUploadHttpClient* defaultUpload = nullptr;
}  // namespace

void FeedBackForm::Use(Game::LuckyControl* cash, Network::FileUpload::FileUploadHttpClient* upload) {
  defaultCash = cash;
  defaultUpload = upload;
}

FeedBackForm::FeedBackForm(Game::LuckyControl* cash, Network::FileUpload::FileUploadHttpClient* upload)
    : m_cash(cash ? cash : defaultCash), m_upload(upload ? upload : defaultUpload) {}

void FeedBackForm::Submit(std::function<void(Result)> done) {
  auto& services = Game::GameServices::Get();
  // The e-mail is judged first, so a form with both fields bad reports only the e-mail. That field
  // is emptied, while bad content is left for the player to extend.
  if (!IsValidEmail(email)) {
    email.clear();
    services.ShowToast("email_error");
    return done(Result::EmailError);
  }
  if (!IsValidContent(content)) {
    services.ShowToast("content_error");
    return done(Result::ContentError);
  }
  Busy(true);
  // Shared by both routes: called directly with an empty address when no picture is attached, or
  // from the upload's answer with the address it returned.
  auto send = [this, done](const std::string& imageUrl) {
    url = imageUrl;
    Game::LuckyControl& cash = m_cash ? *m_cash : Game::LuckyControl::Instance();
    cash.FeedBack(email, content, url, [this, done](bool ok) {
      if (ok) {
        email.clear();
        content.clear();
        srcPath.clear();
        Game::GameServices::Get().ShowToast("submit_success");
      } else {
        Game::GameServices::Get().ShowToast("server_error");
      }
      Busy(false);
      done(ok ? Result::Sent : Result::ServerError);
    });
  };
  if (srcPath.empty()) return send("");
  auto& upload = m_upload ? *m_upload : Network::FileUpload::FileUploadHttpClient::Instance();
  // The upload client's refusals ("image_error", "size_failed") are the game's toasts.
  Network::FileUpload::FileUploadHttpClient::SetToast(
      [](const std::string& key) { Game::GameServices::Get().ShowToast(key); });
  auto gaveUp = [this, done] {
    Game::GameServices::Get().ShowToast("server_error");
    Busy(false);
    done(Result::ServerError);
  };
  upload.UploadPicture(
      srcPath, "Image/jpeg", "feedback", "s3", "game-feedback",
      [this, done, send](const std::string& answer) {
        // An empty answer means the picture was refused. Dropping srcPath lets the next Submit go
        // out without it, while the e-mail and content stay filled in.
        if (answer.empty()) {
          srcPath.clear();
          Busy(false);
          return done(Result::ImageRefused);
        }
        // With exceptions turned off, a parse failure yields a discarded value, which is not an
        // object, so broken JSON ends in the same branch as a missing or non-string "url".
        const auto json = nlohmann::json::parse(answer, nullptr, false);
        if (!json.is_object() || !json.contains("url") || !json["url"].is_string()) {
          engine::LogWarning("feedback: upload answer without an address: " + answer);
          Game::GameServices::Get().ShowToast("server_error");
          Busy(false);
          return done(Result::ServerError);
        }
        send(json["url"].get<std::string>());
      },
      gaveUp);
}

}  // namespace Store
