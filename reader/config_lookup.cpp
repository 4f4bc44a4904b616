/*
 * Reads the file into an element tree and narrows it in three searches, each starting from what
 * the last one found, then returns an attribute's text.
 */
#include "reader/config_lookup.h"

#include "model/element.h"
#include "reader/data_reader.h"
#include "reader/html_grammar.h"

#include <memory>

std::string GetFromConfig(std::string file, std::string first, std::string second,
                          std::string third, std::string attribute, std::string fallback) {
    // Declared outside the try because seconds points into this tree after the block ends.
    std::unique_ptr<TQXMLComplexElement> document;
    TQXMLComplexElement::ElementList seconds;
    // A file that cannot be read, or that the grammar rejects, gives the
    // fallback: the caller asked for a value, not for a diagnosis.
    try {
        TQDataReader reader;
        TQDTDs grammars;
        auto xml = std::make_unique<TQDTD_XML>();
        // The map entry is made while xml still owns the grammar, so a failed insertion leaks
        // nothing.
        TQDTD*& slot = grammars["XMLdocument"];
        slot = xml.release();
        document.reset(reader.Read(file, 32000, grammars, "XMLdocument", "Document", 0));
        if (document) {
            TQXMLComplexElement::ElementList firsts;
            document->FindObjects(first, firsts, -1);
            if (!firsts.empty())
                firsts.front()->FindObjects(second, seconds, -1);
        }
    } catch (...) {
    }
    // A failed read leaves the list empty and ends here too.
    if (seconds.size() != 1)
        return fallback;
    TQXMLComplexElement::ElementList thirds;
    seconds.front()->FindObjects(third, thirds, -1);
    if (thirds.empty())
        return fallback;
    return thirds.front()->GetAttributeText(attribute, fallback);
}
