[General]
FileType=Actuator Pattern Set
PatternCount=2
VoltageCount=2
