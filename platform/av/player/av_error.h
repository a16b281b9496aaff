#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"

namespace av {

// The error codes the player reports, and when (every item error is in one of three domains:
// the URL-loading domain for transport, AVFoundationErrorDomain for the media, and
// CoreMediaErrorDomain for the streaming engine below it, usually as an underlying error):
//
// Loading the asset's URL (a master playlist, a media playlist, a file):
//   NSURLErrorDomain -1002  unsupported URL: a scheme other than http, https and file.
//   NSURLErrorDomain -1013  the server answered 401 (authentication required).
//   NSURLErrorDomain -1102  the server answered 403 (no permission to read).
//   NSURLErrorDomain -1100  the server answered 404, or the file does not exist.
//   NSURLErrorDomain -1011  any other 4xx or 5xx answer (bad server response).
//   NSURLErrorDomain -1200..-1206  TLS failures, as the URL session reports them (secure
//                           connection failed, bad date, untrusted, unknown root, not yet valid,
//                           client certificate rejected or required).
//   NSURLErrorDomain -1001, -1004, -1005 ...  other transport failures, as the session reports them.
//   NSURLErrorDomain -1002 with underlying CoreMediaErrorDomain -12642: a playlist that does not
//                           parse.
// An unusable master playlist (it parses, but nothing in it can be played):
//   AVFoundationErrorDomain -11868  no variant has codecs the player can decode.
//   AVFoundationErrorDomain -11848  the master lists only I-frame variants.
// The media:
//   AVFoundationErrorDomain -11828  a file or segment the demuxer does not recognise, or whose
//                                   video codec the player does not take (MPEG-2, VC-1).
//   AVFoundationErrorDomain -11821  decoding failed (the video renderer failed).
//   AVFoundationErrorDomain -11800  unknown: an item that fails while playing, with the cause
//                                   underneath (below).
// While playing (progressive HTTP without a length, a live transport stream): a transfer that
//   breaks off fails the item with AVFoundationErrorDomain -11800 over the transfer's URL error
//   (-1005 and the like); a body that ends cleanly plays to its end.
// While playing (HLS):
//   error log entry CoreMediaErrorDomain -15628 for each segment that failed to load three times
//   running; the item then fails with AVFoundationErrorDomain -11800 over CoreMediaErrorDomain
//   -15628 and posts AVPlayerItemFailedToPlayToEndTimeNotification.
//   The same for an AES-128 key that failed to load three times running (or is not 16 bytes):
//   the entry carries the key's URI, the chain ends in the key request's URL error (a 403 on the
//   key: -11800 over -15628 over NSURLErrorDomain -1102).
//   AVFoundationErrorDomain -11828 for a segment under a key method other than AES-128 (SAMPLE-AES
//   is not deciphered), an IV that does not parse, or an AES-128 segment that does not decipher.
//   A segment without a length (read as it arrives) whose transfer breaks off after playback
//   began: the same entry and failure at once, over the transfer's URL error (no retry: what it
//   delivered is playing).
//   error log entry CoreMediaErrorDomain -12888 when a live playlist has stopped changing (the
//   reload rule's stale verdict); the item plays out what it holds, then fails the same way over
//   CoreMediaErrorDomain -12888.
inline constexpr const char* AVFoundationErrorDomain = "AVFoundationErrorDomain";
inline constexpr const char* CoreMediaErrorDomain = "CoreMediaErrorDomain";

struct AVErrorCode {
    static constexpr int unknown = -11800;
    static constexpr int decodeFailed = -11821;
    static constexpr int fileFormatNotRecognized = -11828;
    static constexpr int incompatibleAsset = -11848;
    static constexpr int noCompatibleAlternatesForExternalDisplay = -11868;
};

struct CoreMediaErrorCode {
    static constexpr int playlistParseError = -12642;
    static constexpr int playlistStale = -12888;
    static constexpr int segmentLoadFailed = -15628;
};

inline foundation::Error makeAVError(int code, std::shared_ptr<const foundation::Error> underlying = nullptr,
                                     std::string description = {}) {
    foundation::Error::UserInfo info;
    if (!description.empty()) info["NSLocalizedDescription"] = description;
    return foundation::Error(AVFoundationErrorDomain, code, info, std::move(underlying));
}

inline foundation::Error makeCoreMediaError(int code, std::shared_ptr<const foundation::Error> underlying = nullptr) {
    return foundation::Error(CoreMediaErrorDomain, code, {}, std::move(underlying));
}

// The URL error for an HTTP answer to the asset's own URL; nullopt for 2xx and 3xx.
std::optional<foundation::Error> errorForHTTPStatus(int status, const std::string& url);

}  // namespace av
