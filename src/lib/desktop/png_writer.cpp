/*
 * Encodes RGB pixels into a PNG held in a byte vector, using libpng with its own error and output
 * callbacks. encode_png_rgb checks the size, creates the writer and then runs header, rows and end
 * in that order, stopping at the first failure. A WriteState shared with the callbacks collects
 * the output bytes and the error text. Errors inside a stage come back by longjmp and are turned
 * into a false return.
 */
#include "desktop/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <string>

namespace halyx::desktop {
namespace {

// Handed to libpng twice, as error pointer and as I/O pointer, so it must outlive the writer.
struct WriteState {
  std::vector<std::uint8_t>* out = nullptr;
  char message[256] = "unknown error";
};

// libpng requires that an error handler does not return. The text is copied first, cut to 255
// characters if longer, so it remains readable after the jump.
void on_error(png_structp png, png_const_charp message) {
  auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "%s", message ? message : "unknown error");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
  state->out->insert(state->out->end(), data, data + length);
}

void on_flush(png_structp) {}

// Owns the libpng write structures.
class PngWriter {
 public:
  explicit PngWriter(WriteState& state) {
    m_png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    if (m_png) m_info = png_create_info_struct(m_png);
  }
  // The info pointer is passed only if its creation succeeded, so a half-built writer is also
  // cleaned up.
  ~PngWriter() { png_destroy_write_struct(&m_png, m_info ? &m_info : nullptr); }
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;
  png_structp png() const { return m_png; }
  png_infop info() const { return m_info; }

 private:
  png_structp m_png = nullptr;
  png_infop m_info = nullptr;
};

// The libpng calls of each stage; a libpng error jumps back here. No object with a destructor
// lives in these frames.
bool write_header(png_structp png, png_infop info, std::uint32_t width, std::uint32_t height) {
  // Each stage sets its own jump target, because one set in a function that has returned must not
  // be jumped to.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Level 1 favours speed over size. The Sub filter stores each byte as its difference from the
  // same channel of the pixel to the left.
  png_set_compression_level(png, 1);
  png_set_filter(png, 0, PNG_FILTER_SUB);
  png_write_info(png, info);
  return true;
}

bool write_rows(png_structp png, const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (std::uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgb + static_cast<std::size_t>(y) * width * 3));
  return true;
}

bool write_end(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, info);
  return true;
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png_rgb(const std::vector<std::uint8_t>& rgb, std::uint32_t width,
                                                 std::uint32_t height) {
  std::vector<std::uint8_t> out;
  WriteState state;
  state.out = &out;
  // Must precede write_rows, which computes row addresses from width and height alone. A 2 × 2
  // image needs exactly 12 bytes.
  if (rgb.size() != static_cast<std::size_t>(width) * height * 3) return fail("png header: image size mismatch");
  // Declared after out and state, so it is destroyed before them.
  PngWriter writer(state);
  if (!writer.png() || !writer.info()) return fail("png header: out of memory");
  png_set_write_fn(writer.png(), &state, on_write, on_flush);
  if (!write_header(writer.png(), writer.info(), width, height))
    return fail(std::string("png header: ") + state.message);
  if (!write_rows(writer.png(), rgb.data(), width, height)) return fail(std::string("png encode: ") + state.message);
  if (!write_end(writer.png(), writer.info())) return fail(std::string("png finish: ") + state.message);
  return out;
}

}  // namespace halyx::desktop
