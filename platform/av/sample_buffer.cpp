/*
 * Builds sample buffers and gives access to their timing and attachments. Both create functions
 * clear `out`, check their input and publish only a filled object, so an error leaves `out` null.
 * Data and timing are not written after that and are read without the lock; the attachment
 * dictionaries can still change, so access to them goes through mutex_.
 */
#include "platform/av/sample_buffer.h"

namespace av {

OSStatus CMSampleBuffer::createReady(CMBlockBuffer data, CMFormatDescription::Ref format, std::int64_t sampleCount,
                                     CMSampleTimingInfo timing, std::vector<std::size_t> sampleSizes, Ref& out) {
    out.reset();
    if (!data || sampleCount < 1) return kCMSampleBufferError_RequiredParameterMissing;
    std::size_t total = 0;
    for (std::size_t s : sampleSizes) total += s;
    // An empty size list is accepted as it is; otherwise the sizes must add up to the data, so {3,
    // 5} needs exactly 8 bytes.
    if (!sampleSizes.empty() && total != data->size()) return kCMSampleBufferError_RequiredParameterMissing;
    Ref b(new CMSampleBuffer());
    b->data_ = std::move(data);
    b->format_ = std::move(format);
    b->sampleCount_ = sampleCount;
    b->sizes_ = std::move(sampleSizes);
    b->timing_ = timing;
    out = std::move(b);
    return noErr;
}

OSStatus CMSampleBuffer::createReadyWithImageBuffer(CVPixelBuffer::Ref image, CMFormatDescription::Ref format,
                                                    CMSampleTimingInfo timing, Ref& out) {
    out.reset();
    if (!image || !format) return kCMSampleBufferError_RequiredParameterMissing;
    // The format must describe this very picture: a 1280x720 format with a 1920x1080 image is
    // rejected.
    if (format->mediaType() != kCMMediaType_Video || format->mediaSubType() != image->pixelFormatType() ||
        format->dimensions() != CMVideoDimensions{image->width(), image->height()})
        return kCMSampleBufferError_InvalidMediaFormat;
    Ref b(new CMSampleBuffer());
    b->image_ = std::move(image);
    b->format_ = std::move(format);
    b->sampleCount_ = 1;
    b->timing_ = timing;
    out = std::move(b);
    return noErr;
}

// The new buffer shares the sample bytes through data_ instead of duplicating them.
OSStatus CMSampleBuffer::createCopyWithNewTiming(CMSampleTimingInfo timing, Ref& out) const {
    Ref b(new CMSampleBuffer());
    b->data_ = data_;
    b->image_ = image_;
    b->format_ = format_;
    b->sampleCount_ = sampleCount_;
    b->sizes_ = sizes_;
    b->timing_ = timing;
    {
        // Locks the source, so both dictionaries come from the same moment. The new buffer needs
        // no lock, as no other thread can see it yet.
        std::lock_guard lock(mutex_);
        b->sampleAttachments_ = sampleAttachments_;
        b->attachments_ = attachments_;
    }
    out = std::move(b);
    return noErr;
}

// A start of 0.5 s with a duration of 0.1 s ends at 0.6 s.
CMTime CMSampleBuffer::outputEnd() const {
    if (!timing_.duration.isNumeric()) return kCMTimeInvalid;
    return CMTimeAdd(timing_.presentationTimeStamp, timing_.duration);
}

std::optional<CFValue> CMSampleBuffer::sampleAttachment(std::string_view key) const {
    std::lock_guard lock(mutex_);
    // Copied out under the lock, because the pointer refers into a dictionary that a later set may
    // change.
    if (const CFValue* v = find(sampleAttachments_, key)) return *v;
    return std::nullopt;
}

void CMSampleBuffer::setSampleAttachment(std::string_view key, CFValue value) {
    std::lock_guard lock(mutex_);
    sampleAttachments_[std::string(key)] = std::move(value);
}

CFDictionary CMSampleBuffer::sampleAttachments() const {
    std::lock_guard lock(mutex_);
    return sampleAttachments_;
}

std::optional<CFValue> CMSampleBuffer::attachment(std::string_view key) const {
    std::lock_guard lock(mutex_);
    if (const CFValue* v = find(attachments_, key)) return *v;
    return std::nullopt;
}

void CMSampleBuffer::setAttachment(std::string_view key, CFValue value) {
    std::lock_guard lock(mutex_);
    attachments_[std::string(key)] = std::move(value);
}

bool CMSampleBuffer::isSync() const {
    std::lock_guard lock(mutex_);
    // Reads the dictionary directly: sampleAttachment() would lock the non-recursive mutex_ a
    // second time.
    return !findBool(sampleAttachments_, kCMSampleAttachmentKey_NotSync) &&
           !findBool(sampleAttachments_, kCMSampleAttachmentKey_DependsOnOthers);
}

}  // namespace av
