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

// Notes the address of each request that is sent, retries included, because a retry also goes
// through PrepareWebRequest.
class RecordingClient : public FileUploadHttpClient {
 public:
  using FileUploadHttpClient::FileUploadHttpClient;
  std::vector<std::string> addresses;

 protected:
  void PrepareWebRequest(const HttpClient::WebRequestPtr& request) override {
    // The base call comes first: the full address exists only once SendWebRequest has built it.
    FileUploadHttpClient::PrepareWebRequest(request);
    addresses.push_back(request->request.url);
  }
};

// The client looks only at the first two bytes, so files made from this pass its type check
// without being real pictures.
const std::vector<unsigned char> kPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_service = &SharedService();
    // The service is shared between tests and its count carries on, so the tests compare
    // differences and not totals.
    m_uploadsBefore = m_service->service.UploadCount();
    m_client = std::make_unique<RecordingClient>(m_service->UploadRow());
    FileUploadHttpClient::SetToast([this](const std::string& key) { m_toasts.push_back(key); });
  }
  // The toast function is process-wide and captures this fixture, so it must be removed before the
  // fixture goes.
  void TearDown() override { FileUploadHttpClient::SetToast({}); }
  // size must be at least the length of head, which is copied over the start of the filler bytes.
  std::string File(const std::string& name, std::vector<unsigned char> head, std::size_t size) {
    const auto path = (m_service->dir / name).string();
    std::vector<unsigned char> bytes(size, 0x5A);
    std::copy(head.begin(), head.end(), bytes.begin());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path;
  }
  // A real picture of that type ("png", "jpg", "bmp"), padded to `size` bytes: the service decodes it.
  std::string Picture(const std::string& name, const std::string& type, std::size_t size) {
    const auto path = (m_service->dir / name).string();
    std::string bytes = PictureBytes(type);
    // Taking the larger size means that the picture is only ever padded and never cut.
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
  // An empty optional means that no answer came in ten seconds, while "" means that the file was
  // refused. A refusal answers inside UploadPicture, so the pump's condition already holds then.
  std::optional<std::string> Upload(const std::string& path) {
    std::optional<std::string> answer;
    m_client->UploadPicture(
        path, "Image/jpeg", "feedback", "s3", "game-feedback",
        [&](const std::string& text) { answer = text; }, [] { ADD_FAILURE() << "gave up"; });
    Pump([&] { return answer.has_value(); }, 10);
    return answer;
  }

  ScopedAppFace m_face;
  RunningService* m_service = nullptr;
  std::size_t m_uploadsBefore = 0;
  std::unique_ptr<RecordingClient> m_client;
  std::vector<std::string> m_toasts;
};

TEST_F(UploadTest, png_of_exactly_the_limit_is_stored_under_a_name_of_the_service) {
  // The client refuses only sizes above the limit, so 3145728 bytes must pass and one more must
  // not.
  auto answer = Upload(Picture("shot.png", "png", FileUploadHttpClient::kMaxBytes));
  ASSERT_TRUE(answer);
  const auto reply = nlohmann::json::parse(*answer);
  const std::string url = reply.at("url");
  EXPECT_TRUE(std::regex_match(url, std::regex(R"(https://127\.0\.0\.1:\d+/uploads/[0-9a-f]{32}\.png)")))
      << url;
  EXPECT_EQ(m_service->service.UploadCount() - m_uploadsBefore, 1u);
  EXPECT_TRUE(m_toasts.empty());
  ASSERT_EQ(m_client->addresses.size(), 1u);
  // The order shows both argument lists: dir, sp and bucket from the caller, then api_key and
  // timestamp from PrepareWebRequest. The 13 digits are a time in milliseconds.
  EXPECT_TRUE(
      std::regex_match(m_client->addresses[0],
                       std::regex(R"(https://[^?]+/api/v1/upload\?dir=feedback&sp=s3&bucket=game-feedback)"
                                  R"(&api_key=[^&]+&timestamp=\d{13})")))
      << m_client->addresses[0];
  const auto stored = m_service->dir / "data" / "uploads" / url.substr(url.rfind('/') + 1);
  EXPECT_EQ(std::filesystem::file_size(stored), FileUploadHttpClient::kMaxBytes);
}

TEST_F(UploadTest, refused_files_never_reach_the_service) {
  struct Case {
    std::string path, toast;
  };
  // Covers each way to be refused: one byte over the limit, a GIF signature (71 and 73 give
  // "7173"), a file too short for a signature, a folder, a missing file and a huge file.
  const std::vector<Case> cases = {
      {File("big.png", kPng, FileUploadHttpClient::kMaxBytes + 1), "size_failed"},
      {File("anim.gif", {'G', 'I', 'F', '8', '9', 'a'}, 100), "image_error"},
      {File("one.jpg", {0xFF}, 1), "image_error"},
      {m_service->dir.string(), "image_error"},
      {(m_service->dir / "missing.png").string(), "image_error"},
      {Huge(), "size_failed"},
  };
  for (const auto& c : cases) {
    m_toasts.clear();
    auto answer = Upload(c.path);
    ASSERT_TRUE(answer) << c.path;
    EXPECT_EQ(*answer, "");
    EXPECT_EQ(m_toasts, std::vector<std::string>{c.toast}) << c.path;
  }
  // No address was recorded, so the refusal happened before any request was prepared.
  EXPECT_TRUE(m_client->addresses.empty());
  EXPECT_EQ(m_service->service.UploadCount() - m_uploadsBefore, 0u);
}

TEST_F(UploadTest, jpeg_and_bmp_pass_and_a_failed_upload_answers_after_a_good_retry_and_fails_when_given_up) {
  EXPECT_NE(Upload(Picture("a.jpg", "jpg", 2000))->find(".jpg"), std::string::npos);
  EXPECT_NE(Upload(Picture("a.bmp", "bmp", 2000))->find(".bmp"), std::string::npos);

  Services::Fault fault;
  fault.mode = Services::Fault::Mode::Status;
  fault.status = 500;
  fault.count = 1;
  m_service->service.SetFault(fault);
  // The 500 becomes kHttpError, which opens the dialog; this answer sends the upload again, and
  // the caller sees only the good result.
  m_face.retryAnswers = {true};
  auto answer = Upload(Picture("b.jpg", "jpg", 2000));
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->find("url"), std::string::npos);
  EXPECT_EQ(m_face.retryDialogs, 1);

  m_service->service.SetFault(fault);
  std::optional<std::string> none;
  int failures = 0;
  // This file has a JPEG signature and nothing else of a picture, which is enough to get past the
  // client and meet the fault.
  m_client->UploadPicture(
      File("c.jpg", {0xFF, 0xD8, 0xFF}, 100), "Image/jpeg", "feedback", "s3", "game-feedback",
      [&](const std::string& text) { none = text; }, [&] { ++failures; });
  ASSERT_TRUE(Pump([&] { return failures > 0; }, 5)) << "the caller never hears the upload was given up";
  // Keeps the loop running a little longer, so that a late answer or a second failure call would
  // be seen.
  PumpFor(0.2);
  EXPECT_FALSE(none);  // given up: no answer
  EXPECT_EQ(failures, 1);
  // The three are a.jpg, a.bmp and the retried b.jpg; the two failed sends add nothing.
  EXPECT_EQ(m_service->service.UploadCount() - m_uploadsBefore, 3u);
}

}  // namespace
}  // namespace Network::FileUpload
