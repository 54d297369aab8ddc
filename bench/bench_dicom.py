"""The header every synthetic bench image shares: file meta, UIDs, study and
patient, axial orientation, one grey sample. Used by the bench data scripts."""
from pydicom.dataset import FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid


def common(ds, modality, series, number, description, sop_class, *, study, frame, study_description, patient):
    """Fills the shared header of one image; `patient` holds PatientName,
    PatientID, PatientSex, PatientAge, PatientWeight and PatientSize."""
    ds.file_meta = FileMetaDataset()
    ds.file_meta.MediaStorageSOPClassUID = sop_class
    ds.file_meta.MediaStorageSOPInstanceUID = generate_uid()
    ds.file_meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID = sop_class
    ds.SOPInstanceUID = ds.file_meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID, ds.SeriesInstanceUID, ds.FrameOfReferenceUID = study, series, frame
    ds.Modality = modality
    ds.SeriesNumber = number
    ds.SeriesDescription = description
    ds.StudyDescription = study_description
    ds.StudyDate = ds.SeriesDate = ds.AcquisitionDate = "20240115"
    ds.StudyTime = "093000"
    for keyword, value in patient.items():
        setattr(ds, keyword, value)
    ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
