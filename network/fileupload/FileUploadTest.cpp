// The upload client against the stand-in upload service.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>

#include "network/fileupload/FileUploadHttpClient.h"
#include "services/ServiceTestKit.h"

namespace Network::FileUpload {
namespace {

using namespace Services::TestKit;

class RecordingClient : public FileUploadHttpClient {
 public:
  using FileUploadHttpClient::FileUploadHttpClient;
  std::vector<std::string> addresses;

 protected:
  void PrepareWebRequest(const HttpClient::WebRequestPtr& request) override {
    FileUploadHttpClient::PrepareWebRequest(request);
    addresses.push_back(request->request.url);
  }
};

const std::vector<unsigned char> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service = &SharedService();
    uploadsBefore = service->service.UploadCount();
    client = std::make_unique<RecordingClient>(service->UploadRow());
    FileUploadHttpClient::SetToast([this](const std::string& key) { toasts.push_back(key); });
  }
  void TearDown() override { FileUploadHttpClient::SetToast({}); }
  std::string File(const std::string& name, std::vector<unsigned char> head, std::size_t size) {
    const auto path = (service->dir / name).string();
    std::vector<unsigned char> bytes(size, 0x5A);
    std::copy(head.begin(), head.end(), bytes.begin());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  // A real picture of that type ("png", "jpg", "bmp"), padded to `size` bytes: the service decodes it.
  std::string Picture(const std::string& name, const std::string& type, std::size_t size) {
    const auto path = (service->dir / name).string();
    std::string bytes = PictureBytes(type);
    bytes.resize(std::max(size, bytes.size()), '\x5A');
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // A 1 GiB sparse PNG: refused from its size without being read.
  std::string Huge() {
    const auto path = File("huge.png", kPng, 8);
    std::filesystem::resize_file(path, 1ull << 30);
    return path;
  }
  std::optional<std::string> Upload(const std::string& path) {
    std::optional<std::string> answer;
    client->UploadPicture(path, "Image/jpeg", "feedback", "s3", "game-feedback",
                          [&](const std::string& text) { answer = text; });
    Pump([&] { return answer.has_value(); }, 10);
    return answer;
  }

  ScopedAppFace face;
  RunningService* service = nullptr;
  std::size_t uploadsBefore = 0;
  std::unique_ptr<RecordingClient> client;
  std::vector<std::string> toasts;
};

TEST_F(UploadTest, png_of_exactly_the_limit_is_stored_under_a_name_of_the_service) {
  auto answer = Upload(Picture("shot.png", "png", FileUploadHttpClient::kMaxBytes));
  ASSERT_TRUE(answer);
  const auto reply = nlohmann::json::parse(*answer);
  const std::string url = reply.at("url");
  EXPECT_TRUE(std::regex_match(url, std::regex(R"(https://127\.0\.0\.1:\d+/uploads/[0-9a-f]{32}\.png)")))
      << url;
  EXPECT_EQ(service->service.UploadCount() - uploadsBefore, 1u);
  EXPECT_TRUE(toasts.empty());
  ASSERT_EQ(client->addresses.size(), 1u);
  EXPECT_TRUE(
      std::regex_match(client->addresses[0],
                       std::regex(R"(https://[^?]+/api/v1/upload\?dir=feedback&sp=s3&bucket=game-feedback)"
                                  R"(&api_key=[^&]+&timestamp=\d{13})")))
      << client->addresses[0];
  const auto stored = service->dir / "data" / "uploads" / url.substr(url.rfind('/') + 1);
  EXPECT_EQ(std::filesystem::file_size(stored), FileUploadHttpClient::kMaxBytes);
}

TEST_F(UploadTest, refused_files_never_reach_the_service) {
  struct Case {
    std::string path, toast;
  };
  const std::vector<Case> cases = {
      {File("big.png", kPng, FileUploadHttpClient::kMaxBytes + 1), "size_failed"},
      {File("anim.gif", {'G', 'I', 'F', '8', '9', 'a'}, 100), "image_error"},
      {File("one.jpg", {0xFF}, 1), "image_error"},
      {service->dir.string(), "image_error"},
      {(service->dir / "missing.png").string(), "image_error"},
      {Huge(), "size_failed"},
  };
  for (const auto& c : cases) {
    toasts.clear();
    auto answer = Upload(c.path);
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(*answer, "");
    EXPECT_EQ(toasts, std::vector<std::string>{c.toast}) << c.path;
  }
  EXPECT_TRUE(client->addresses.empty());
  EXPECT_EQ(service->service.UploadCount() - uploadsBefore, 0u);
}

TEST_F(UploadTest, jpeg_and_bmp_pass_and_a_failed_upload_calls_back_only_after_a_good_retry) {
  EXPECT_NE(Upload(Picture("a.jpg", "jpg", 2000))->find(".jpg"), std::string::npos);
  EXPECT_NE(Upload(Picture("a.bmp", "bmp", 2000))->find(".bmp"), std::string::npos);

  Services::Fault fault;
  fault.mode = Services::Fault::Mode::Status;
  fault.status = 500;
  fault.count = 1;
  service->service.SetFault(fault);
  face.retryAnswers = {true};
  auto answer = Upload(Picture("b.jpg", "jpg", 2000));
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->find("url"), std::string::npos);
  EXPECT_EQ(face.retryDialogs, 1);

  service->service.SetFault(fault);
  std::optional<std::string> none;
  client->UploadPicture(File("c.jpg", {0xFF, 0xD8, 0xFF}, 100), "Image/jpeg", "feedback", "s3",
                        "game-feedback", [&](const std::string& text) { none = text; });
  PumpFor(0.5);
  EXPECT_FALSE(none);  // given up: nothing further
  EXPECT_EQ(service->service.UploadCount() - uploadsBefore, 3u);
}

}  // namespace
}  // namespace Network::FileUpload
