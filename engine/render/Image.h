// Pixel images on the CPU (PNG in and out through stb) and textures: CPU pixels that the renderer uploads
// to the GPU on first use and again whenever their version changes. Headless runs never upload.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct Image {
  int width = 0;
  int height = 0;
  int channels = 4;             // 1 (alpha/grey) or 4 (RGBA)
  std::vector<uint8_t> pixels;  // rows top to bottom

  bool Empty() const { return width <= 0 || height <= 0; }
  static Image Load(const std::string& path);  // RGBA; empty (with a log line) when unreadable
  bool SavePng(const std::string& path) const;
};

class Texture {
 public:
  explicit Texture(Image image, bool smooth = true) : m_image(std::move(image)), m_smooth(smooth) {}
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  int Width() const { return m_image.width; }
  int Height() const { return m_image.height; }
  const Image& GetImage() const { return m_image; }
  // Writers call Touch() after changing pixels so the GPU copy is refreshed.
  Image& MutableImage() { return m_image; }
  void Touch() { ++m_version; }
  uint64_t Version() const { return m_version; }
  bool Smooth() const { return m_smooth; }

  // GPU side, managed by the renderer; valid only for the renderer generation that made it.
  mutable unsigned glName = 0;
  mutable uint64_t glVersion = 0;
  mutable uint64_t glGeneration = 0;

 private:
  Image m_image;
  bool m_smooth;
  uint64_t m_version = 1;
};

}  // namespace engine
