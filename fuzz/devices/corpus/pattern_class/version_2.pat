[General]
FileType=Actuator Pattern Set
PatternSetName=Version two
PatternCount=2
VoltageCount=3
[FileInformation]
FileVersion=2.0
[Pattern0]
PatternName=Plain zero
Voltage0=0
Voltage1=5
Voltage2=10
[Pattern1]
Voltage0=-4
Voltage1=-2
Voltage2=0
[Pattern000]
PatternName=Padded zero
Voltage000=100
Voltage001=100
Voltage002=100
