// The 64-channel model as far as the driver uses it: a control block with
// the sample counter and identity registers among plain registers, and three
// blocks of plain registers (input routing, gain matrix, output routing). Its
// DMA frame has 64 words; playback is consumed and recording carries silence.
#include <array>
#include <memory>

#include "model.h"
#include "register_block.h"
#include "sim/registers.h"

namespace sim {
namespace {

constexpr unsigned kWords = reg::kBlockBytes / 4;

class MadiModel final : public Model {
public:
    explicit MadiModel(const CardCore& core);

    void reset() override
    {
        for (auto& b : blocks_)
            b.reset();
    }

    uint32_t peek(uint32_t offset) const override
    {
        const RegisterBlock<MadiModel>* b = block(offset);
        return b ? b->peek(offset % reg::kBlockBytes) : 0;
    }

    uint32_t read(uint32_t offset) override
    {
        RegisterBlock<MadiModel>* b = const_cast<RegisterBlock<MadiModel>*>(block(offset));
        return b ? b->read(offset % reg::kBlockBytes) : 0;
    }

    void write(uint32_t offset, uint32_t value) override
    {
        if (auto* b = const_cast<RegisterBlock<MadiModel>*>(block(offset)))
            b->write(offset % reg::kBlockBytes, value);
    }

    unsigned channels() const override { return reg::kMadiChannels; }
    void process(const int32_t*, int32_t* recording, uint32_t) override
    {
        for (unsigned k = 0; k < reg::kMadiChannels; ++k)
            recording[k] = 0;
    }
    bool silent() const override { return true; }

private:
    using Info = RegisterInfo<MadiModel>;
    static const Info kControlRegisters[], kPlainRegisters[];

    const RegisterBlock<MadiModel>* block(uint32_t offset) const
    {
        if (offset < reg::kMadiControl || offset >= reg::kMadiOutRouting + reg::kBlockBytes)
            return nullptr;
        return &blocks_[(offset - reg::kMadiControl) / reg::kBlockBytes];
    }

    uint32_t sampleCounter(unsigned, uint32_t) const { return uint32_t(core_.frames); }
    uint32_t build(unsigned, uint32_t) const { return buildRegister(core_.config); }

    CardCore core_;
    std::array<RegisterBlock<MadiModel>, 4> blocks_;  // control, input routing, gains, output routing
};

// Plain registers everywhere; the entries after the first take their offsets.
const MadiModel::Info MadiModel::kControlRegisters[] = {
    {.name = "plain", .offset = 0, .count = kWords, .writable = 0xFFFFFFFF},
    {.name = "version", .offset = reg::kCtlVersion, .reset = reg::kMadiControlVersion},
    {.name = "sample counter", .offset = reg::kCtlSampleCounter, .value = &MadiModel::sampleCounter},
    {.name = "design identifier", .offset = reg::kCtlDesignId, .reset = reg::kMadiDesignId},
    {.name = "build", .offset = reg::kCtlBuild, .value = &MadiModel::build},
};

const MadiModel::Info MadiModel::kPlainRegisters[] = {
    {.name = "plain", .offset = 0, .count = kWords, .writable = 0xFFFFFFFF},
};

MadiModel::MadiModel(const CardCore& core)
    : core_(core),
      blocks_{{{*this, kControlRegisters, reg::kBlockBytes},
               {*this, kPlainRegisters, reg::kBlockBytes},
               {*this, kPlainRegisters, reg::kBlockBytes},
               {*this, kPlainRegisters, reg::kBlockBytes}}}
{
    reset();
}

}  // namespace

std::unique_ptr<Model> makeMadi(const CardCore& core) { return std::make_unique<MadiModel>(core); }

}  // namespace sim
