#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

// Native messaging framing: each message is a 32-bit length in the machine's byte order
// followed by that many bytes of UTF-8 JSON, in both directions.

// The largest message a browser sends to its host (Chromium's limit); a longer one is
// answered with an error and its body skipped, so the stream stays in step.
inline constexpr std::uint32_t kMaxRequestBytes = 64u * 1024u * 1024u;
// The largest message a browser accepts from its host.
inline constexpr std::uint32_t kMaxReplyBytes = 1024u * 1024u;

enum class TFrameStatus { Message, End, Truncated, Empty, Oversized };

struct TFrame {
  TFrameStatus Status = TFrameStatus::End;
  std::string Body;                  // the message, for TFrameStatus::Message
  std::uint32_t DeclaredLength = 0;  // what the length field said
};

// Reads the next frame. End: the stream ended cleanly between frames. Truncated: it ended
// inside a length field or a body.
TFrame ReadFrame(std::istream& in, std::uint32_t maxBytes = kMaxRequestBytes);
// False when the body is longer than a browser takes or the stream failed.
bool WriteFrame(std::ostream& out, std::string_view body);

// The reply to a frame that carries no usable message.
std::string ErrorReply(std::string_view error);

// Answers each message with handle's reply until the stream ends. Returns 0 after a clean
// end, 1 when the stream was cut inside a frame or a reply could not be written.
int ServeNativeMessages(std::istream& in, std::ostream& out,
                        const std::function<std::string(std::string_view)>& handle,
                        std::uint32_t maxBytes = kMaxRequestBytes);
