/*
 * Supplies the runtime class that lets frames create the empty composer view.
 */
#include "formserver/frame/tests/empty_composer_view.h"

IMPLEMENT_DYNCREATE(CEmptyComposer, CView)
