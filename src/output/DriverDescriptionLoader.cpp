// DriverDescriptionLoader: loading a driver description and connecting its USB device.
#include "output/DriverDescriptionLoader.h"

#include "output/ChannelWriter.h"
#include "output/UsbTransport.h"

DriverDescriptionLoader::DriverDescriptionLoader(Notices& notices, std::filesystem::path deviceFolder)
    : Info(notices, std::move(deviceFolder)) {}

Result<DescriptionUse> DriverDescriptionLoader::Load(const std::string& fileName) {
    return Info.Load(fileName);
}

void DriverDescriptionLoader::ConnectUsb(ChannelWriter& writer) {
    while (!writer.OpenUsbDevice() && writer.AskAfterFailedConnect() == UsbTransport::Connect::Retry) {
    }
}

DriverOutput DriverDescriptionLoader::Output() const {
    return {Info.DriverType, Info.ChannelCount, Info.MaxVoltage, Info.MaxDigitalValue, Info.CodesPerVolt};
}
