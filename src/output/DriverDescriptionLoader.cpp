// DriverDescriptionLoader: loading a driver description and connecting its USB device.
#include "output/DriverDescriptionLoader.h"

#include "output/ChannelWriter.h"
#include "output/UsbTransport.h"

DriverDescriptionLoader::DriverDescriptionLoader(Notices& notices, std::filesystem::path deviceFolder)
    : Info(notices, std::move(deviceFolder)) {}

DriverDescriptionLoader::Outcome DriverDescriptionLoader::Load(const std::string& fileName) {
    Outcome outcome;
    outcome.Result = Info.Load(fileName);
    outcome.Applied = Info.LastLoadApplied();
    return outcome;
}

void DriverDescriptionLoader::ConnectUsb(ChannelWriter& writer) {
    while (!writer.OpenUsbDevice() && writer.AskAfterFailedConnect() == UsbTransport::ConnectRetry) {
    }
}

DriverOutput DriverDescriptionLoader::Output() const {
    return {Info.DriverType, Info.ChannelCount, Info.MaxVoltage, Info.MaxDigitalValue, Info.CodesPerVolt};
}
