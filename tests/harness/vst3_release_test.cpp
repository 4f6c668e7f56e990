// The VST3 deliverable released in the orders hosts use: the instance goes away with its last
// interface, whichever that is, without a warning, a leak or a use of freed memory (the
// harness can run under AddressSanitizer for the last).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "HarnessSupport.h"
#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"

namespace {

template <class T>
T* Vt(void* obj) {
    return *static_cast<T**>(obj);
}

enum Step {
    Start,          // buses, setup, active, processing
    Block,          // one block of audio
    Stop,           // processing off, inactive
    HandlerOff,     // the controller's component handler cleared (through a borrowed pointer too)
    EndController,  // controller terminate
    EndComponent,   // component terminate
    DropProcessor,
    DropController,
    DropComponent,
};

// Each step touches only the interfaces it names: a host keeps no pointer it released (but may
// keep one it borrowed).
void Do(zvh::Vst3Parts& parts, Step step) {
    auto comp = [&] { return Vt<v3_component_cpp>(parts.component); };
    auto proc = [&] { return Vt<v3_audio_processor_cpp>(parts.processor); };
    auto ctrl = [&] { return Vt<v3_edit_controller_cpp>(parts.controller); };
    switch (step) {
        case Start: {
            for (int32_t i = 0; i < comp()->comp.get_bus_count(parts.component, V3_AUDIO, V3_INPUT); ++i)
                comp()->comp.activate_bus(parts.component, V3_AUDIO, V3_INPUT, i, true);
            comp()->comp.activate_bus(parts.component, V3_AUDIO, V3_OUTPUT, 0, true);
            v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, 512, 48000.0};
            EXPECT_EQ(proc()->proc.setup_processing(parts.processor, &setup), V3_OK);
            EXPECT_EQ(comp()->comp.set_active(parts.component, true), V3_OK);
            proc()->proc.set_processing(parts.processor, true);
            break;
        }
        case Block: {
            std::vector<float> buf[6];
            for (auto& b : buf) b.assign(512, 0.1f);
            float* main[2] = {buf[0].data(), buf[1].data()};
            float* side[2] = {buf[2].data(), buf[3].data()};
            float* out[2] = {buf[4].data(), buf[5].data()};
            v3_audio_bus_buffers inputs[2]{}, outputs[1]{};
            inputs[0].num_channels = inputs[1].num_channels = outputs[0].num_channels = 2;
            inputs[0].channel_buffers_32 = main;
            inputs[1].channel_buffers_32 = side;
            outputs[0].channel_buffers_32 = out;
            v3_process_data data{};
            data.process_mode = V3_REALTIME;
            data.symbolic_sample_size = V3_SAMPLE_32;
            data.nframes = 512;
            data.num_input_buses = 2;
            data.num_output_buses = 1;
            data.inputs = inputs;
            data.outputs = outputs;
            EXPECT_EQ(proc()->proc.process(parts.processor, &data), V3_OK);
            break;
        }
        case Stop:
            proc()->proc.set_processing(parts.processor, false);
            comp()->comp.set_active(parts.component, false);
            break;
        case HandlerOff:
            ctrl()->ctrl.set_component_handler(parts.controller, nullptr);
            break;
        case EndController:
            ctrl()->base.terminate(parts.controller);
            break;
        case EndComponent:
            comp()->base.terminate(parts.component);
            break;
        case DropProcessor:
            proc()->unref(parts.processor);
            break;
        case DropController:
            ctrl()->unref(parts.controller);
            break;
        case DropComponent:
            comp()->unref(parts.component);
            break;
    }
}

TEST(Vst3Release, AnyOrderEndsTheInstanceWithItsLastInterface) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } const cases[] = {
        {"processor, controller, component",
         {Start, Block, Stop, EndController, DropProcessor, DropController, EndComponent, DropComponent}},
        // The component released while the processor is still held; the controller borrowed
        // (its reference dropped right after the query) and used afterwards.
        {"component before processor, controller borrowed",
         {DropController, Start, Block, Stop, HandlerOff, EndComponent, DropComponent, DropProcessor}},
        {"controller last",
         {Start, Block, Stop, EndComponent, DropComponent, DropProcessor, EndController, DropController}},
        {"terminate before the processor goes",
         {Start, Block, Stop, EndComponent, EndController, DropProcessor, DropController, DropComponent}},
        {"terminate after the processor and controller go",
         {Start, Block, Stop, DropProcessor, DropController, EndComponent, DropComponent}},
        {"never deactivated", {Start, Block, DropProcessor, DropController, EndComponent, DropComponent}},
        {"never deactivated, component first", {Start, Block, DropComponent, DropController, DropProcessor}},
        {"never terminated", {Start, Block, Stop, DropProcessor, DropController, DropComponent}},
        {"never started", {DropComponent, DropProcessor, DropController}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        zvh::Vst3Parts parts;
        std::string error;
        ASSERT_TRUE(zvh::MakeVst3Parts(parts, error)) << error;
        zvh::ShmView block(zvh::BlockName((long)getpid()));
        ASSERT_TRUE(block.ok());
        const size_t live = zvh::UsedStrips(block).size();
        bool ended = false;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            // The plug-in lives until the component is terminated or its last interface goes.
            EXPECT_EQ(zvh::UsedStrips(block).size(), ended ? live - 1 : live) << "before step " << i;
            Do(parts, c.steps[i]);
            ended = ended || c.steps[i] == EndComponent;
        }
        EXPECT_EQ(zvh::UsedStrips(block).size(), live - 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

}  // namespace
