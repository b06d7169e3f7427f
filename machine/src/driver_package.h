// The driver package as the platform's setup applies it: the installation
// file's Version, Manufacturer and Models sections lead to the install
// sections of the cards, whose AddReg lines and services go into the kernel
// layer's registry before the driver is loaded. The machine boots only when
// the whole file applies; the first fault names the file and line.
//
// What is applied: AddReg lines with the roots HKLM and HKR (HKR is the
// service key in a service-install section; the device install sections
// write HKLM only) and the value types REG_SZ (flags 0 or empty),
// REG_EXPAND_SZ (0x00020000) and REG_DWORD (0x00010001); AddService with
// ServiceType, StartType, ErrorControl, ServiceBinary and AddReg; each
// Models entry's device description and service, kept per hardware ID.
// CopyFiles, Include, Needs and the file sections are the platform's
// business and are not checked.
#pragma once

#include <optional>
#include <string>

#include "inf_file.h"
#include "wdm.h"

namespace machine {

// Loads and applies the installation file. `service` is the service the
// machine loads the driver as: the file must install the cards' devices
// with that service.
bool installDriverPackage(const std::string& infPath, const std::string& service, std::string* error);
// Applies a parsed file (the same checks).
bool applyDriverPackage(const inf::File& file, const std::string& service, std::string* error);

// The installation file beside the program (`ostrel.inf`, put there by the
// build), the machine's default.
std::string defaultInfPath();

// A device instance gets the description and service of the Models entry
// that matches its hardware ID (the instance ID up to its last '\', then
// without its &REV_ part), as setup does when it installs the device.
// False when no entry matches.
bool installDevice(const std::string& instanceId);

// What the platform's components read back from the registry; names are
// never kept anywhere else.
// The display name of a name GUID: the "Name" value of its media
// categories key.
std::optional<std::u16string> mediaCategoryName(const GUID& name);
// The device description of an installed device instance.
std::optional<std::u16string> deviceDescription(const std::string& instanceId);

}  // namespace machine
