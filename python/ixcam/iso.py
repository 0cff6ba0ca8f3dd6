"""The iris in the standard forms, through libixiso.

Records (ISO/IEC 19794-6:2011 iris image records) come from _iso_record:
Record.write / Record.read, stored_image, IsoError and the code tables.
"""
# ---- Records -------------------------------------------------------------
from ._iso_record import (EYES, FILL_EYELID, FILL_SCLERA, FORMATS, KINDS, IsoError, Record,  # noqa: F401
                          stored_image)
from ._iso_record import library as iso_library  # noqa: F401
# ---- end of Records ------------------------------------------------------
# ---- Segmentation and quality ---------------------------------------------
# segment(array) and quality(array): the pupil, limbus, eyelids and usable
# mask of a grey eye picture, and its ISO/IEC 29794-6 figures (_iso_segment).
from ._iso_segment import (FIGURE_NAMES, PUPIL_ANGLES, STATUS_NAMES, Circle, Eyelid,  # noqa: F401
                           QualityFigures, Segmentation, quality, segment)
# ---- end of Segmentation and quality --------------------------------------
