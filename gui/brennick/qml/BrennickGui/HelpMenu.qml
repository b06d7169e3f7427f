// The HELP menu: the maker's support page (twice), the support mail and
// About. The two addresses are the context properties "supportPage" and
// "supportMail" (program settings); an address that is not set asks for
// addressMissing instead of opening nothing.
import QtQuick 2.15
import QtQuick.Controls 2.15
import qml.Components 1.0

OstrelMenu {
    id: menu
    objectName: "helpMenu"

    signal aboutRequested()
    signal addressMissing()

    readonly property string mailBody: "Name : \nCompany : \nEmail : \nContact Telephone Number : \n"
                                       + "Ostrel Card's Serial Number : \nBrennick version : %1\n"
                                       + "Please relate clearly and logically your enquiry details below:\n"
    readonly property string mailLink: "mailto: %1?subject=%2&body=%3"
                                       .arg(supportMail).arg("Support - Brennick").arg(mailBody.arg(version))

    function openSupportPage() {
        if (supportPage === "")
            addressMissing()
        else
            Qt.openUrlExternally(supportPage)
    }

    OstrelMenuItem {
        objectName: "userManualItem"
        text: "User Manual"
        onTriggered: menu.openSupportPage()
    }
    OstrelMenuItem {
        objectName: "checkUpdatesItem"
        text: "Check for Updates"
        onTriggered: menu.openSupportPage()
    }
    OstrelMenuItem {
        objectName: "contactItem"
        text: "Contact us"
        onTriggered: {
            if (supportMail === "")
                menu.addressMissing()
            else
                Qt.openUrlExternally(menu.mailLink)
        }
    }
    OstrelMenuItem {
        objectName: "aboutItem"
        text: "About Brennick"
        onTriggered: menu.aboutRequested()
    }
}
