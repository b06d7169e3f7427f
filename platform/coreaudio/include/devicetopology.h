// Device topologies: the parts (connectors and subunits) of an endpoint's
// and of an adapter's filters, and the control interfaces of their nodes.
#pragma once

#include "ksmedia.h"
#include "objbase.h"
#include "wtypes.h"

typedef enum { Unknown_Connector, Physical_Internal, Physical_External, Software_IO, Software_Fixed, Network } ConnectorType;
typedef enum { Connector, Subunit } PartType;
typedef enum { In, Out } DataFlow;

DEFINE_GUID(IID_IDeviceTopology, 0x2A07407E, 0x6497, 0x4A18, 0x97, 0x87, 0x32, 0xF7, 0x9B, 0xD0, 0xD9, 0x8F);
DEFINE_GUID(IID_IConnector, 0x9C2C4058, 0x23F5, 0x41DE, 0x87, 0x7A, 0xDF, 0x3A, 0xF2, 0x36, 0xA0, 0x9E);
DEFINE_GUID(IID_IPart, 0xAE2DE0E4, 0x5BCA, 0x4F2D, 0xAA, 0x46, 0x5D, 0x13, 0xF8, 0xFD, 0xB3, 0xA9);
DEFINE_GUID(IID_ISubunit, 0x82149A85, 0xDBA6, 0x4487, 0x86, 0xBB, 0xEA, 0x8F, 0x7F, 0xEF, 0xCC, 0x71);
DEFINE_GUID(IID_IPartsList, 0x6DAA848C, 0x5EB0, 0x45CC, 0xAE, 0xA5, 0x99, 0x8A, 0x2C, 0xDA, 0x1F, 0xFB);
DEFINE_GUID(IID_IControlInterface, 0x45D37C3F, 0x5140, 0x444A, 0xAE, 0x24, 0x40, 0x07, 0x89, 0xF3, 0xCB, 0xF3);
DEFINE_GUID(IID_IControlChangeNotify, 0xA09513ED, 0xC709, 0x4D21, 0xBD, 0x7B, 0x5F, 0x34, 0xC4, 0x7F, 0x39, 0x47);
DEFINE_GUID(IID_IDeviceSpecificProperty, 0x3B22BCBF, 0x2586, 0x4AF0, 0x85, 0x83, 0x20, 0x5D, 0x39, 0x1B, 0x80, 0x7C);
DEFINE_GUID(IID_IAudioVolumeLevel, 0x7FB7B48F, 0x531D, 0x44A2, 0xBC, 0xB3, 0x5A, 0xD5, 0xA1, 0x34, 0xB3, 0xDC);
DEFINE_GUID(IID_IAudioMute, 0xDF45AEEA, 0xB74A, 0x4B6B, 0xAF, 0xAD, 0x23, 0x66, 0xB6, 0xAA, 0x01, 0x2E);
DEFINE_GUID(IID_IKsControl, 0x28F54685, 0x06FD, 0x11D2, 0xB2, 0x7A, 0x00, 0xA0, 0xC9, 0x22, 0x31, 0x96);

struct IDeviceTopology;
struct IPartsList;

struct IControlInterface : IUnknown {
    STDMETHOD(GetName)(LPWSTR* ppwstrName) PURE;
    STDMETHOD(GetIID)(GUID* pIID) PURE;
};

struct IControlChangeNotify : IUnknown {
    STDMETHOD(OnNotify)(DWORD dwSenderProcessId, LPCGUID pguidEventContext) PURE;
};

struct IPart : IUnknown {
    // The part's friendly name (CoTaskMemAlloc): a node's or pin's display
    // name from the installation data, else the name of its type.
    STDMETHOD(GetName)(LPWSTR* ppwstrName) PURE;
    STDMETHOD(GetLocalId)(UINT* pnId) PURE;
    STDMETHOD(GetGlobalId)(LPWSTR* ppwstrGlobalId) PURE;
    STDMETHOD(GetPartType)(PartType* pPartType) PURE;
    // A subunit's KS node type; a connector's pin category.
    STDMETHOD(GetSubType)(GUID* pSubType) PURE;
    STDMETHOD(GetControlInterfaceCount)(UINT* pCount) PURE;
    STDMETHOD(GetControlInterface)(UINT nIndex, IControlInterface** ppInterfaceDesc) PURE;
    STDMETHOD(EnumPartsIncoming)(IPartsList** ppParts) PURE;
    STDMETHOD(EnumPartsOutgoing)(IPartsList** ppParts) PURE;
    STDMETHOD(GetTopologyObject)(IDeviceTopology** ppTopology) PURE;
    // The control interface of the part (IDeviceSpecificProperty on a
    // device-specific node, IAudioVolumeLevel on a volume node, IAudioMute
    // on a mute node); E_NOINTERFACE for one the part does not have.
    STDMETHOD(Activate)(DWORD dwClsContext, REFIID refiid, void** ppvObject) PURE;
    STDMETHOD(RegisterControlChangeCallback)(REFGUID riid, IControlChangeNotify* pNotify) PURE;
    STDMETHOD(UnregisterControlChangeCallback)(IControlChangeNotify* pNotify) PURE;
};

struct IPartsList : IUnknown {
    STDMETHOD(GetCount)(UINT* pCount) PURE;
    STDMETHOD(GetPart)(UINT nIndex, IPart** ppPart) PURE;
};

struct IConnector : IUnknown {
    STDMETHOD(GetType)(ConnectorType* pType) PURE;
    STDMETHOD(GetDataFlow)(DataFlow* pFlow) PURE;
    STDMETHOD(ConnectTo)(IConnector* pConnectTo) PURE;
    STDMETHOD(Disconnect)() PURE;
    STDMETHOD(IsConnected)(BOOL* pbConnected) PURE;
    // The connector at the other end; E_NOTFOUND when there is none.
    STDMETHOD(GetConnectedTo)(IConnector** ppConTo) PURE;
    STDMETHOD(GetConnectorIdConnectedTo)(LPWSTR* ppwstrConnectorId) PURE;
    STDMETHOD(GetDeviceIdConnectedTo)(LPWSTR* ppwstrDeviceId) PURE;
};

struct ISubunit : IUnknown {};

struct IDeviceTopology : IUnknown {
    STDMETHOD(GetConnectorCount)(UINT* pCount) PURE;
    STDMETHOD(GetConnector)(UINT nIndex, IConnector** ppConnector) PURE;
    STDMETHOD(GetSubunitCount)(UINT* pCount) PURE;
    STDMETHOD(GetSubunit)(UINT nIndex, ISubunit** ppSubunit) PURE;
    STDMETHOD(GetPartById)(UINT nId, IPart** ppPart) PURE;
    STDMETHOD(GetDeviceId)(LPWSTR* ppwstrDeviceId) PURE;
    STDMETHOD(GetSignalPath)(IPart* pIPartFrom, IPart* pIPartTo, BOOL bRejectMixedPaths, IPartsList** ppParts) PURE;
};

// The value of a device-specific node. Every GetValue and SetValue is one
// KSPROPERTY_AUDIO_DEV_SPECIFIC request on the node, sent on the calling
// thread, so a driver that keeps state per requesting thread sees each
// program thread as its own.
struct IDeviceSpecificProperty : IUnknown {
    STDMETHOD(GetType)(VARTYPE* pVType) PURE;
    // *pcbValue is the buffer's size in, the value's size out.
    STDMETHOD(GetValue)(void* pvValue, DWORD* pcbValue) PURE;
    STDMETHOD(SetValue)(void* pvValue, DWORD cbValue, LPCGUID pguidEventContext) PURE;
    // The range of a VT_I4 or VT_UI4 node (stepping 1 when it gives none).
    STDMETHOD(Get4BRange)(LONG* plMin, LONG* plMax, LONG* plStepping) PURE;
};

struct IPerChannelDbLevel : IUnknown {
    STDMETHOD(GetChannelCount)(UINT* pcChannels) PURE;
    STDMETHOD(GetLevelRange)(UINT nChannel, float* pfMinLevelDB, float* pfMaxLevelDB, float* pfStepping) PURE;
    STDMETHOD(GetLevel)(UINT nChannel, float* pfLevelDB) PURE;
    STDMETHOD(SetLevel)(UINT nChannel, float fLevelDB, LPCGUID pguidEventContext) PURE;
    STDMETHOD(SetLevelUniform)(float fLevelDB, LPCGUID pguidEventContext) PURE;
    STDMETHOD(SetLevelAllChannels)(float aLevelsDB[], ULONG cChannels, LPCGUID pguidEventContext) PURE;
};
struct IAudioVolumeLevel : IPerChannelDbLevel {};

struct IAudioMute : IUnknown {
    STDMETHOD(SetMute)(BOOL bMuted, LPCGUID pguidEventContext) PURE;
    STDMETHOD(GetMute)(BOOL* pbMuted) PURE;
};
