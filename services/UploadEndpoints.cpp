// The image upload service's endpoints: an upload of one picture and the fetch of a stored one.
#include <stb/stb_image.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "engine/core/Log.h"
#include "services/LotteryServiceImpl.h"
#include "services/ServiceCrypto.h"
#include "services/ServiceStore.h"

namespace Services {

namespace {

// The picture types the upload service keeps, told by their first bytes; the decoder then has to agree.
struct PictureType {
  std::string_view magic, ext, contentType;
};
constexpr PictureType kPictures[] = {
    {"\xFF\xD8\xFF", "jpg", "image/jpeg"},
    {"\x89PNG\r\n\x1A\n", "png", "image/png"},
    {"BM", "bmp", "image/bmp"},
};
constexpr long long kMaxPicturePixels = 8192LL * 8192LL;

const PictureType* DecodedPicture(const std::string& data) {
  const PictureType* type = nullptr;
  for (const auto& t : kPictures)
    if (data.compare(0, t.magic.size(), t.magic) == 0) type = &t;
  if (!type || data.size() > static_cast<std::size_t>(INT32_MAX)) return nullptr;
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  const int size = static_cast<int>(data.size());
  int w = 0, h = 0, n = 0;
  // The size first, so that a small file claiming a huge picture is not decoded.
  if (!stbi_info_from_memory(bytes, size, &w, &h, &n) || w <= 0 || h <= 0 ||
      static_cast<long long>(w) * h > kMaxPicturePixels)
    return nullptr;
  unsigned char* pixels = stbi_load_from_memory(bytes, size, &w, &h, &n, 0);
  if (!pixels) return nullptr;
  stbi_image_free(pixels);
  return type;
}

const PictureType* PictureByExt(const std::string& ext) {
  for (const auto& t : kPictures)
    if (t.ext == ext) return &t;
  return nullptr;
}

// Bodies larger than these are refused before they are read whole.
constexpr std::size_t kUploadBodyLimit = 4 * 1024 * 1024;
constexpr std::size_t kMaxPictureBytes = 3 * 1024 * 1024;

}  // namespace

void LotteryService::Impl::Upload(const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& reader) {
  ++requests;
  // The body first: a fault answered before it would leave it to be taken for the next request.
  httplib::MultipartFormDataItems parts;
  if (!ReadForm(req, res, reader, kUploadBodyLimit, parts)) return;
  if (ApplyFault(req, res, TakeFault("/api/v1/upload"))) return;
  std::optional<Call> call;
  if (!Guarded("/api/v1/upload", res, [&] { call = Authenticate(req, std::string(), res, false); }) || !call)
    return;
  auto refuse = [&](int status, const char* why) {
    res.status = status;
    res.set_content(why, "text/plain");
  };
  if (parts.size() != 1 || parts[0].name != "file")
    return refuse(400, "one file part named file is expected");
  const std::string& data = parts[0].content;
  if (data.size() > kMaxPictureBytes) return refuse(413, "file too large");
  const PictureType* type = DecodedPicture(data);
  if (!type) return refuse(415, "not a JPEG, PNG or BMP picture");
  const std::string dir = call->args["dir"], sp = call->args["sp"], bucket = call->args["bucket"];
  if (!PlainField(dir, 64) || !PlainField(sp, 64) || !PlainField(bucket, 64))
    return refuse(400, "bad dir/sp/bucket");
  // Our own name and the extension of the decoded type: nothing of the sender's file name is kept.
  const std::string ext(type->ext);
  const std::string name = RandomHex(16) + "." + ext;
  {
    std::ofstream out(uploadDir / name, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.flush();
    if (!out) {
      engine::LogError("service: cannot store an upload in " + uploadDir.string());
      std::filesystem::remove(uploadDir / name);
      res.set_header("Retry-After", "1");
      return refuse(503, "the service cannot store the file now, try again");
    }
  }
  const bool recorded = Guarded("/api/v1/upload", res, [&] {
    Statement s(
        db,
        "INSERT INTO uploads (name, size, kind, dir, sp, bucket, created_ms) VALUES (?, ?, ?, ?, ?, ?, ?)");
    s.Bind(1, name).Bind(2, static_cast<long long>(data.size())).Bind(3, ext).Bind(4, dir).Bind(5, sp);
    s.Bind(6, bucket).Bind(7, Now()).Step();
  });
  if (!recorded) {
    std::filesystem::remove(uploadDir / name);
    return;
  }
  const std::string url = "https://" + options.bind + ":" + std::to_string(uploadPort) + "/uploads/" + name;
  res.set_content(json{{"url", url}}.dump(), "application/json");
}

// A stored picture, to a caller that signs like an uploader; served only as the type it was stored as.
void LotteryService::Impl::Fetch(const httplib::Request& req, httplib::Response& res) {
  ++requests;
  const std::string name = req.matches[1].str() + "." + req.matches[2].str();
  std::optional<Call> call;
  std::string kind;
  if (!Guarded("/uploads", res,
               [&] {
                 call = Authenticate(req, std::string(), res, false);
                 if (!call) return;
                 Statement s(db, "SELECT kind FROM uploads WHERE name = ?");
                 s.Bind(1, name);
                 if (s.Step()) kind = s.Text(0);
               }) ||
      !call)
    return;
  const PictureType* type = PictureByExt(kind);
  std::ifstream in(uploadDir / name, std::ios::binary);
  if (!type || req.matches[2].str() != kind || !in) {
    res.status = 404;
    res.set_content("no such file", "text/plain");
    return;
  }
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  res.set_content(std::move(data), std::string(type->contentType).c_str());
}

}  // namespace Services
