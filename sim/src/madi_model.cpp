// The 64-channel model as far as the driver uses it: a control block with
// the sample counter and identity registers, and three blocks of plain
// registers (input routing, gain matrix, output routing). Its DMA frame has
// 64 words; playback is consumed and recording carries silence.
#include <array>
#include <memory>

#include "model.h"
#include "sim/registers.h"

namespace sim {
namespace {

constexpr uint32_t kDesignId = 0x4D440100;
constexpr uint32_t kControlVersion = 0x00010000;
constexpr unsigned kWords = reg::kBlockBytes / 4;

class MadiModel final : public Model {
public:
    explicit MadiModel(const CardCore& core) : core_(core) {}

    uint32_t peek(uint32_t offset) const override
    {
        if (const uint32_t* r = slot(offset)) {
            if (offset == reg::kMadiControl + reg::kCtlSampleCounter)
                return uint32_t(core_.frames);
            if (offset == reg::kMadiControl + reg::kCtlVersion)
                return kControlVersion;
            if (offset == reg::kMadiControl + reg::kCtlDesignId)
                return kDesignId;
            if (offset == reg::kMadiControl + reg::kCtlBuild)
                return buildRegister(core_.config);
            return *r;
        }
        return 0;
    }

    void write(uint32_t offset, uint32_t value) override
    {
        if (uint32_t* r = const_cast<uint32_t*>(slot(offset)))
            *r = value;
    }

    unsigned channels() const override { return 64; }
    void process(const int32_t*, int32_t* recording, uint32_t) override
    {
        for (unsigned k = 0; k < 64; ++k)
            recording[k] = 0;
    }

private:
    const uint32_t* slot(uint32_t offset) const
    {
        if (offset < reg::kMadiControl || offset >= reg::kMadiOutRouting + reg::kBlockBytes || offset % 4)
            return nullptr;
        uint32_t block = (offset - reg::kMadiControl) / reg::kBlockBytes;
        return &blocks_[block][(offset % reg::kBlockBytes) / 4];
    }

    CardCore core_;
    std::array<std::array<uint32_t, kWords>, 4> blocks_{};
};

}  // namespace

std::unique_ptr<Model> makeMadi(const CardCore& core) { return std::make_unique<MadiModel>(core); }

}  // namespace sim
