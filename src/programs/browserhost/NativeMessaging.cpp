/*
 * ServeNativeMessages repeats a cycle: ReadFrame reads a length prefix and its body, the handler
 * answers, and WriteFrame sends the reply with the same prefix. An oversized body is read and
 * dropped, so the next length field is found where expected. A stream cut inside a frame ends the
 * loop with status 1, after one attempt to tell the browser. ErrorReply builds its JSON by hand,
 * so it needs no parser.
 */
#include "programs/browserhost/NativeMessaging.h"

#include <cstring>

namespace {

// The body of an oversized message is read in pieces and dropped, never held whole.
bool Skip(std::istream& in, std::uint32_t length) {
  // A 64 KiB stack buffer bounds memory however large the declared length is.
  char piece[64 * 1024];
  while (length > 0) {
    const std::uint32_t want = length < sizeof piece ? length : sizeof piece;
    in.read(piece, want);
    // A short read means the stream ended inside the body.
    if (static_cast<std::uint32_t>(in.gcount()) != want) return false;
    length -= want;
  }
  return true;
}

std::string JsonEscaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

TFrame ReadFrame(std::istream& in, std::uint32_t maxBytes) {
  TFrame frame;
  char lengthBytes[sizeof(std::uint32_t)];
  in.read(lengthBytes, sizeof lengthBytes);
  // No bytes at all is a clean end between frames, which is the frame's default End status.
  if (in.gcount() == 0) return frame;
  if (in.gcount() != sizeof lengthBytes) {
    frame.Status = TFrameStatus::Truncated;
    return frame;
  }
  // The length is copied in the machine's byte order, as the framing requires.
  std::memcpy(&frame.DeclaredLength, lengthBytes, sizeof lengthBytes);
  if (frame.DeclaredLength == 0) {
    frame.Status = TFrameStatus::Empty;
    return frame;
  }
  if (frame.DeclaredLength > maxBytes) {
    frame.Status =
        Skip(in, frame.DeclaredLength) ? TFrameStatus::Oversized : TFrameStatus::Truncated;
    return frame;
  }
  frame.Body.resize(frame.DeclaredLength);
  in.read(frame.Body.data(), frame.DeclaredLength);
  if (static_cast<std::uint32_t>(in.gcount()) != frame.DeclaredLength) {
    frame.Body.clear();
    frame.Status = TFrameStatus::Truncated;
    return frame;
  }
  frame.Status = TFrameStatus::Message;
  return frame;
}

bool WriteFrame(std::ostream& out, std::string_view body) {
  // The size is checked before anything is written, so no partial frame reaches the stream.
  if (body.size() > kMaxReplyBytes) return false;
  const auto length = static_cast<std::uint32_t>(body.size());
  char lengthBytes[sizeof length];
  std::memcpy(lengthBytes, &length, sizeof length);
  out.write(lengthBytes, sizeof lengthBytes);
  out.write(body.data(), static_cast<std::streamsize>(body.size()));
  out.flush();
  return static_cast<bool>(out);
}

std::string ErrorReply(std::string_view error) {
  return "{\"ok\":false,\"error\":\"" + JsonEscaped(error) + "\"}";
}

int ServeNativeMessages(std::istream& in, std::ostream& out,
                        const std::function<std::string(std::string_view)>& handle,
                        std::uint32_t maxBytes) {
  for (;;) {
    const TFrame frame = ReadFrame(in, maxBytes);
    std::string reply;
    switch (frame.Status) {
      case TFrameStatus::End:
        return 0;
      case TFrameStatus::Truncated:
        // The browser may still read what we say before it closes its end.
        WriteFrame(out, ErrorReply("the message ends early"));
        return 1;
      case TFrameStatus::Empty:
        reply = ErrorReply("empty message");
        break;
      case TFrameStatus::Oversized:
        reply = ErrorReply("message too long");
        break;
      case TFrameStatus::Message:
        reply = handle(frame.Body);
        // A reply too long to send becomes a short error, so the browser still gets an answer to
        // this message.
        if (reply.size() > kMaxReplyBytes) reply = ErrorReply("reply too long");
        break;
    }
    if (!WriteFrame(out, reply)) return 1;
  }
}
