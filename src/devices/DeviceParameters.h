// DeviceParameters: the parameter memo lines of a mirror and of a driver description.
#pragma once

#include <string>
#include <vector>

class MirrorInfo;
class ZOLTdriverInfo;

// The lines a mirror parameter memo shows (name, actuator count, size, nominal limit).
std::vector<std::string> MirrorParameterLines(const MirrorInfo& mirror);

// The lines a driver parameter memo shows (name, interface, channels, volts, full-scale code).
std::vector<std::string> DriverParameterLines(const ZOLTdriverInfo& driver);
