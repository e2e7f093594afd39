#pragma once
// The stand-in service's control channel: a program on another system (a Windows test
// under wine) drives the Linux stand-in over TCP on 127.0.0.1. Each message is a 4-byte
// big-endian length and a CBOR map; CBOR keeps bodies and keys byte for byte.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "webservice/http_exchange.h"
#include "webservice/service_values.h"

namespace webservice::control {

using Json = nlohmann::json;

// Larger frames are refused: a confused peer must not make the other side allocate blindly.
constexpr std::uint32_t kMaxFrame = 64u << 20;

std::string encode_frame(const Json& message);
// The length announced by a frame's 4-byte header.
std::uint32_t frame_length(const unsigned char header[4]);
Json decode_body(const std::string& body);

Json to_json(const Reply& reply);
Reply reply_from(const Json& j);
Json to_json(const RecordedRequest& request);
RecordedRequest request_from(const Json& j);
Json to_json(const LatestVersionReply& reply);
LatestVersionReply latest_version_from(const Json& j);
Json to_json(const SentMessage& message);
SentMessage message_from(const Json& j);

}  // namespace webservice::control
